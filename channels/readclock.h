#pragma once

#include "ioservice.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tdi {

class PolledSerial;

// One tick for many channels: every interval, on the I/O service's strand,
// each channel registered here takes what its line received and sends what
// waits, so a line costs one wake-up an interval (shared with every other
// line) however its bytes arrive. The clock runs while any channel is
// registered.
class ReadClock : public std::enable_shared_from_this<ReadClock> {
public:
    ReadClock(std::shared_ptr<IoService> service, std::chrono::microseconds interval);
    ReadClock(const ReadClock&) = delete;
    ReadClock& operator=(const ReadClock&) = delete;

    std::chrono::microseconds interval() const { return interval_; }
    // The service whose strand the ticks run on.
    const std::shared_ptr<IoService>& service() const { return service_; }

    void add(const std::shared_ptr<PolledSerial>& channel);
    // A tick under way may still poll the channel once; a closed channel
    // does nothing then.
    void remove(const PolledSerial* channel);

private:
    void schedule();
    void tick();

    std::shared_ptr<IoService> service_;
    const std::chrono::microseconds interval_;
    boost::asio::steady_timer timer_; // on the strand only
    std::vector<std::shared_ptr<PolledSerial>> due_; // a tick's channels; on the strand only
    std::mutex mutex_;
    std::vector<std::weak_ptr<PolledSerial>> channels_; // guarded by mutex_
    bool running_ = false;                              // a tick is scheduled; guarded by mutex_
};

} // namespace tdi
