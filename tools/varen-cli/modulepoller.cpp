#include "modulepoller.h"

#include "cliprogram.h"
#include "modulecommand.h"

#include <memory>

namespace varencli {

ModulePoller::ModulePoller(std::string port, std::vector<std::string> commands, CliOptions options,
                           RoundHandler onRound)
    : port_(std::move(port)), commands_(std::move(commands)), options_(std::move(options)), onRound_(std::move(onRound))
{
    thread_ = std::thread([this] { run(); });
}

ModulePoller::~ModulePoller()
{
    stop();
    if (thread_.joinable())
        thread_.join();
}

void ModulePoller::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void ModulePoller::setCommands(std::vector<std::string> commands)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_ = std::move(commands);
}

bool ModulePoller::sleepFor(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, time, [this] { return stopping_; });
}

void ModulePoller::run()
{
    Round round;
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    };
    while (!stopped()) {
        std::unique_ptr<CliSession> session = std::make_unique<CliSession>(options_);
        session->console().followPorts(true); // a port that goes is to be opened again when it returns
        try {
            session->open(port_);
        } catch (const Failure& failure) {
            round.up = false;
            round.answers.clear();
            round.problem = failure.what();
            onRound_(round);
            if (!sleepFor(RetryInterval))
                return;
            continue;
        }
        // Rounds until the module stops answering: two reads in a row
        // without any answer (in one round or across two) end the round,
        // which reports the module down at once, and close the port.
        int silent = 0;
        while (!stopped()) {
            round.answers.clear();
            std::vector<std::string> commands;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands = commands_;
            }
            bool answered = false;
            for (const auto& command : commands) {
                if (stopped())
                    return;
                ++round.reads;
                const auto reply = session->console().command(command + "\r\n", options_.wait());
                if (!reply) {
                    ++round.failedReads;
                    if (++silent == 2)
                        break;
                    continue;
                }
                silent = 0;
                answered = true;
                round.lastReply = std::chrono::system_clock::now();
                const bool data = ModuleCommand::parseDataLine(reply->data).has_value();
                if (!reply->success || !data)
                    ++round.failedReads;
                round.answers.push_back({command, reply->success && data, reply->data});
            }
            // A round that misses its last replies is a module down, whatever
            // it answered before it stalled.
            round.up = answered && silent < 2;
            round.problem = round.up ? "" : "no answer from the module on " + port_;
            onRound_(round);
            if (!round.up)
                break;
        }
        session.reset();
        if (!sleepFor(RetryInterval))
            return;
    }
}

} // namespace varencli
