/*
 * Queues the bytes of a write, sends them through the strand one write at a time, and hands
 * received bytes, sent counts and errors to the callables. Unless sendNow takes it at once, a byte
 * waits in sendQueue_, sits in inFlight_ while the derived channel sends it, and leaves when
 * sendDone ends that write. A successful completion posts the next step, so sending keeps itself
 * going until a step finds the queue empty.
 */
#include "asyncchannel.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace tdi {

AsyncChannel::AsyncChannel(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive,
                           SentHandler sent, ErrorHandler error, std::size_t sendChunk, std::size_t atOnceLimit)
    : service_(std::move(service)), channelId_(channelId), receive_(std::move(receive)), sent_(std::move(sent)),
      error_(std::move(error)), reportsSent_(static_cast<bool>(sent_)), sendChunk_(sendChunk),
      atOnceLimit_(atOnceLimit)
{
}

AsyncChannel::~AsyncChannel() = default;

void AsyncChannel::deliver(const std::vector<unsigned char>& buffer, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    if (receive_)
        receive_(channelId_, buffer, static_cast<unsigned>(count));
}

void AsyncChannel::reportSent(std::size_t count)
{
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    if (sent_)
        sent_(static_cast<unsigned>(count));
}

void AsyncChannel::reportError(const boost::system::error_code& ec)
{
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    if (error_)
        error_(ec);
}

void AsyncChannel::dropCallables()
{
    // Waits for a callable that is running on another thread. When a callable closes its own
    // channel, this thread already holds the lock and passes at once.
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    receive_ = nullptr;
    sent_ = nullptr;
    error_ = nullptr;
}

std::unique_lock<std::recursive_mutex> AsyncChannel::holdCallables()
{
    return std::unique_lock<std::recursive_mutex>(callbackMutex_);
}

void AsyncChannel::write(const void* data, std::size_t length)
{
    if (length == 0 || data == nullptr)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    if (length <= atOnceLimit_) {
        // Nothing in flight and nothing waiting: the bytes are offered to
        // sendNow on this thread, without waking the I/O thread. Holding the
        // in-flight lock keeps the I/O thread's sends out meanwhile, so what
        // does not go now is queued before anyone else's bytes.
        std::lock_guard<std::mutex> inFlight(inFlightMutex_);
        bool idle = inFlight_.empty();
        if (idle) {
            std::lock_guard<std::mutex> queue(queueMutex_);
            idle = sendQueue_.empty();
        }
        if (idle)
            written = sendNow(bytes, length);
        std::lock_guard<std::mutex> queue(queueMutex_);
        sendQueue_.insert(sendQueue_.end(), bytes + written, bytes + length);
    } else {
        std::lock_guard<std::mutex> queue(queueMutex_);
        sendQueue_.insert(sendQueue_.end(), bytes, bytes + length);
    }
    // If sendNow took 60 of 100 bytes, those 60 are reported here and the other 40 wait in the
    // queue for the step posted below.
    if (written > 0 && reportsSent_) {
        // The sent callable runs on the I/O thread, as for the other writes.
        boost::asio::post(service_->strand(), [self = shared_from_this(), written] { self->reportSent(written); });
    }
    if (written < length)
        postSend();
}

void AsyncChannel::postSend()
{
    // The shared pointer keeps the channel alive until the step has run, so a shared pointer must
    // own the channel before it is written to.
    boost::asio::post(service_->strand(), [self = shared_from_this()] { self->sendStep(); });
}

void AsyncChannel::sendStep()
{
    std::lock_guard<std::mutex> inFlight(inFlightMutex_);
    if (!inFlight_.empty())
        return; // the completion posts the next step
    {
        std::lock_guard<std::mutex> queue(queueMutex_);
        // With 10000 bytes queued and a chunk of 4096, three steps send 4096, 4096 and 1808. The
        // last takes the swap, which copies nothing and leaves the queue empty, since inFlight_ is
        // empty here.
        if (sendQueue_.size() <= sendChunk_) {
            inFlight_.swap(sendQueue_);
        } else {
            const auto end = sendQueue_.begin() + static_cast<std::ptrdiff_t>(sendChunk_);
            inFlight_.assign(sendQueue_.begin(), end);
            sendQueue_.erase(sendQueue_.begin(), end);
        }
    }
    if (inFlight_.empty())
        return;
    if (!startSend(inFlight_)) {
        // The bytes go in front of what was queued meanwhile, so their order holds. No step is
        // posted: they wait for the next write or for the channel to call postSend.
        std::lock_guard<std::mutex> queue(queueMutex_);
        sendQueue_.insert(sendQueue_.begin(), inFlight_.begin(), inFlight_.end());
        inFlight_.clear();
    }
}

void AsyncChannel::sendDone(const boost::system::error_code& ec, std::size_t count, unsigned ticket)
{
    {
        std::lock_guard<std::mutex> inFlight(inFlightMutex_);
        if (!sendCurrent(ticket))
            return;
        if (ec) {
            // Keep what did not go out at the front of the queue; the next
            // write tries again.
            std::lock_guard<std::mutex> queue(queueMutex_);
            // If 4 of 10 bytes went out, the last 6 return to the queue.
            sendQueue_.insert(sendQueue_.begin(), inFlight_.begin() + static_cast<std::ptrdiff_t>(count),
                              inFlight_.end());
        }
        inFlight_.clear();
    }
    // The in-flight lock is released by now: a callable may write again, and write can take that
    // lock, which is not recursive.
    if (ec) {
        sendFailed(ec);
        return;
    }
    reportSent(count);
    postSend();
}

void AsyncChannel::clearSendBuffers()
{
    std::lock_guard<std::mutex> inFlight(inFlightMutex_);
    std::lock_guard<std::mutex> queue(queueMutex_);
    inFlight_.clear();
    sendQueue_.clear();
}

bool AsyncChannel::startSend(const std::vector<unsigned char>&) { return false; }

std::size_t AsyncChannel::sendNow(const unsigned char*, std::size_t) { return 0; }

bool AsyncChannel::sendCurrent(unsigned) { return true; }

void AsyncChannel::sendFailed(const boost::system::error_code& ec) { reportError(ec); }

} // namespace tdi
