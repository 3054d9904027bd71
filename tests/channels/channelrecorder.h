#pragma once

// Collects what a channel reports through its three callables, so tests can
// wait for received bytes and completed writes.

#include "channels/hal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class ChannelRecorder {
public:
    tdi::ReceiveHandler receiver();
    tdi::SentHandler sentCounter();
    tdi::ErrorHandler errorSink();

    // Waits until at least count bytes arrived or the time ran out; all bytes so far.
    std::string waitForBytes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Waits until the sent counts add up to total; the counts so far.
    std::vector<unsigned> waitForSent(std::size_t total, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Waits for the first error; false when none came in time.
    bool waitForError(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    std::string bytes() const;
    std::vector<unsigned> channelIds() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    std::vector<unsigned> ids_;
    std::vector<unsigned> sent_;
    std::vector<boost::system::error_code> errors_;
};
