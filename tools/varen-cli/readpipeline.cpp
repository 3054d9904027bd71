/*
 * Sends queued commands to a module from a worker thread and keeps the answers in the same order.
 * The caller and run() share the queue, the answers and the end flags under mutex_, and both wait
 * on changed_, so each change is followed by a notify. An exception in the worker is kept in
 * failure_ and rethrown to the caller by answer().
 */
#include "readpipeline.h"

#include "cliprogram.h"

#include <stdexcept>

namespace varencli {

// run() starts inside this initializer; thread_ is the last member, so all that run() uses is
// already constructed.
ReadPipeline::ReadPipeline(const CliOptions& options, const std::string& port)
    : options_(options), port_(port), thread_([this] { run(); })
{
}

ReadPipeline::~ReadPipeline()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadPipeline::send(const std::vector<std::string>& commands)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.insert(commands_.end(), commands.begin(), commands.end());
    }
    changed_.notify_all();
}

void ReadPipeline::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::size_t ReadPipeline::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.size();
}

ReadPipeline::Answer ReadPipeline::answer(std::size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Answers come before the failure: if the third command fails, indexes 0 and 1 still return
    // and index 2 throws. An index beyond the queue waits until the thread ends.
    changed_.wait(lock, [&] { return answers_.size() > index || failure_ || finished_; });
    if (answers_.size() > index)
        return answers_[index];
    if (failure_)
        std::rethrow_exception(failure_);
    throw std::out_of_range("no command " + std::to_string(index) + " was queued");
}

void ReadPipeline::run()
{
    try {
        CliSession session(options_);
        session.open(port_);
        for (std::size_t next = 0;; ++next) {
            std::string command;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || next < commands_.size() || closed_; });
                // After close() the queue is still drained: with two commands queued, next runs
                // through 0 and 1 and the loop ends at 2. stopping_ ends it at once.
                if (stopping_ || next >= commands_.size())
                    break;
                // Copied under the lock, because send() may reallocate the vector during the round
                // trip, which runs unlocked.
                command = commands_[next];
            }
            Answer answer;
            answer.command = command;
            try {
                const auto reply = session.roundTrip(command);
                answer.success = true;
                answer.data = reply.data;
            } catch (const Failure& failure) {
                // COMMAND FAILED is an answer; a module of the other family ends the line.
                if (failure.status != ExitModuleFailed || !session.console().otherFamilyPrompt().empty())
                    throw;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answers_.push_back(std::move(answer));
            }
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set after the session has gone out of scope, and after a failure too, so no waiting
        // answer() is left hanging.
        finished_ = true;
    }
    changed_.notify_all();
}

} // namespace varencli
