#include "modulepoller.h"

#include "cliprogram.h"
#include "modulecommand.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <memory>

namespace varencli {

ModulePoller::ModulePoller(std::string port, std::vector<unsigned> pages, CliOptions options, RoundHandler onRound)
    : port_(std::move(port)), pages_(std::move(pages)), options_(std::move(options)), onRound_(std::move(onRound))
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
        try {
            session->open(port_);
        } catch (const Failure& failure) {
            round.up = false;
            round.pages.clear();
            round.problem = failure.what();
            onRound_(round);
            if (!sleepFor(RetryInterval))
                return;
            continue;
        }
        // Rounds until the module stops answering: two reads in a row
        // without any answer end the round and close the port.
        while (!stopped()) {
            round.pages.clear();
            bool answered = false;
            int silent = 0;
            for (unsigned page : pages_) {
                if (stopped())
                    return;
                ++round.reads;
                const auto reply = session->console().command(ModuleCommand::read(page, 0, 0x100), options_.wait());
                if (!reply) {
                    ++round.failedReads;
                    if (++silent == 2)
                        break;
                    continue;
                }
                silent = 0;
                answered = true;
                round.lastReply = std::chrono::system_clock::now();
                if (!reply->success || !ModuleCommand::parseDataLine(reply->data)) {
                    ++round.failedReads;
                    continue;
                }
                std::vector<std::string> registers;
                boost::split(registers, reply->data, boost::is_any_of(" "), boost::token_compress_on);
                registers.erase(std::remove(registers.begin(), registers.end(), std::string()), registers.end());
                if (!registers.empty()) // empty: no device at this page
                    round.pages[page] = std::move(registers);
            }
            round.up = answered;
            round.problem = answered ? "" : "no answer from the module on " + port_;
            onRound_(round);
            if (!answered)
                break;
        }
        session.reset();
        if (!sleepFor(RetryInterval))
            return;
    }
}

} // namespace varencli
