/*
 * Turns a channel's callbacks into lists that a test can wait on: each handler appends under one
 * mutex and wakes the waiters, which sleep until their condition holds or the time runs out. The
 * handlers capture this, so the recorder must outlive their use. Results are copies, and nothing
 * is ever cleared, so counts run from the recorder's creation.
 */
#include "channelrecorder.h"

#include <numeric>

tdi::ReceiveHandler ChannelRecorder::receiver()
{
    return [this](unsigned id, const std::vector<unsigned char>& buffer, unsigned count) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first count bytes of the buffer are taken; it may be longer.
        bytes_.append(reinterpret_cast<const char*>(buffer.data()), count);
        ids_.push_back(id);
        changed_.notify_all();
    };
}

tdi::SentHandler ChannelRecorder::sentCounter()
{
    return [this](unsigned count) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(count);
        changed_.notify_all();
    };
}

tdi::ErrorHandler ChannelRecorder::errorSink()
{
    return [this](const boost::system::error_code& ec) {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(ec);
        changed_.notify_all();
    };
}

std::string ChannelRecorder::waitForBytes(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= count; });
    // After a timeout this is the shorter text, so the caller's comparison shows what is lacking.
    return bytes_;
}

std::vector<unsigned> ChannelRecorder::waitForSent(std::size_t total, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Sent counts of 3000, 3000 and 1000 satisfy a total of 7000.
    changed_.wait_for(lock, timeout,
                      [&] { return std::accumulate(sent_.begin(), sent_.end(), std::size_t{0}) >= total; });
    return sent_;
}

bool ChannelRecorder::waitForError(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !errors_.empty(); });
}

std::string ChannelRecorder::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::vector<unsigned> ChannelRecorder::channelIds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
}
