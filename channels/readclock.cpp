#include "readclock.h"

#include "polledserial.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace tdi {

ReadClock::ReadClock(std::shared_ptr<IoService> service, std::chrono::microseconds interval)
    : service_(std::move(service)), interval_(std::max(interval, std::chrono::microseconds(1))),
      timer_(service_->ioService())
{
}

void ReadClock::add(const std::shared_ptr<PolledSerial>& channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    channels_.push_back(channel);
    if (running_)
        return;
    running_ = true;
    boost::asio::post(service_->strand(), [self = shared_from_this()] {
        self->timer_.expires_after(self->interval_);
        self->schedule();
    });
}

void ReadClock::remove(const PolledSerial* channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [channel](const std::weak_ptr<PolledSerial>& c) {
                                       const auto held = c.lock();
                                       return !held || held.get() == channel;
                                   }),
                    channels_.end());
}

void ReadClock::schedule()
{
    timer_.async_wait(boost::asio::bind_executor(service_->strand(), [self = shared_from_this()](
                                                                         const boost::system::error_code& ec) {
        if (!ec)
            self->tick();
    }));
}

void ReadClock::tick()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& channel : channels_)
            if (auto held = channel.lock())
                due_.push_back(std::move(held));
        if (due_.empty()) {
            running_ = false;
            return;
        }
    }
    for (const auto& channel : due_)
        channel->poll();
    due_.clear(); // keeps its room for the next tick
    // The next tick an interval after this one was due; after a stall (the
    // machine suspended, say) an interval from now, not a burst of late ticks.
    const auto now = std::chrono::steady_clock::now();
    auto next = timer_.expiry() + interval_;
    if (next < now)
        next = now + interval_;
    timer_.expires_at(next);
    schedule();
}

} // namespace tdi
