#include "asyncserial.h"

#include "ttyline.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace tdi {

namespace {
using boost::system::error_code;

error_code lastError() { return error_code(errno, boost::system::system_category()); }
} // namespace

AsyncSerial::AsyncSerial(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive,
                         SentHandler sent, ErrorHandler error)
    : service_(std::move(service)), channelId_(channelId), receive_(std::move(receive)), sent_(std::move(sent)),
      error_(std::move(error)), reportSent_(static_cast<bool>(sent_)), port_(service_->ioService()),
      receiveBuffer_(ReceiveBufferSize), deliveredBuffer_(ReceiveBufferSize)
{
}

AsyncSerial::~AsyncSerial()
{
    std::lock_guard<std::mutex> lock(openMutex_);
    closeLocked();
}

void AsyncSerial::open(const std::string& name, int /*inQueue*/, int /*outQueue*/, error_code& ec)
{
    // The driver's queue sizes are fixed on Linux; inQueue and outQueue have no effect.
    std::lock_guard<std::mutex> lock(openMutex_);
    const int fd = TtyLine::open(name, ec);
    if (ec)
        return;
    port_.assign(fd, ec);
    if (ec) {
        TtyLine::release(fd);
        ::close(fd);
    }
}

bool AsyncSerial::isOpen() const
{
    std::lock_guard<std::mutex> lock(openMutex_);
    return port_.is_open();
}

bool AsyncSerial::setOptions(int baud, int charSize, int parity, int stopBits, int flowControl)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!port_.is_open())
        return false;
    TtyLine::applySettings(port_.native_handle(), baud, charSize, parity, stopBits, flowControl);
    if (::tcflush(port_.native_handle(), TCIOFLUSH) != 0)
        reportError(lastError());
    startReadLocked();
    return true;
}

void AsyncSerial::close()
{
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!port_.is_open())
        return;
    {
        std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
        receive_ = nullptr;
        sent_ = nullptr;
        error_ = nullptr;
    }
    closeLocked();
}

void AsyncSerial::closeLocked()
{
    if (!port_.is_open())
        return;
    error_code ignored;
    port_.cancel(ignored);
    // Exclusive mode stays on the tty while other descriptors keep it alive.
    TtyLine::release(port_.native_handle());
    port_.close(ignored);
}

void AsyncSerial::setPaused(bool paused) { paused_ = paused; }

void AsyncSerial::startReadLocked()
{
    if (reading_ || !port_.is_open())
        return;
    reading_ = true;
    port_.async_read_some(boost::asio::buffer(receiveBuffer_),
                          boost::asio::bind_executor(service_->strand(),
                                                     [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                                         self->onRead(ec, n);
                                                     }));
}

void AsyncSerial::onRead(const error_code& ec, std::size_t count)
{
    {
        // The next read starts into the other buffer before these bytes are
        // handed on (its completion runs on the strand, after this one), so
        // the port's lock is taken once and is free again while the receiver
        // runs: a writer woken by the reply does not wait for it.
        std::lock_guard<std::mutex> lock(openMutex_);
        reading_ = false;
        if (!ec) {
            receiveBuffer_.swap(deliveredBuffer_);
            startReadLocked();
        }
    }
    if (ec) {
        reportError(ec);
        return;
    }
    if (!paused_ && count > 0) {
        std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
        if (receive_)
            receive_(channelId_, deliveredBuffer_, static_cast<unsigned>(count));
    }
}

void AsyncSerial::write(const void* data, std::size_t length)
{
    if (length == 0 || data == nullptr)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    if (length <= MaxWriteChunk) {
        // Nothing in flight and nothing waiting: the bytes go to the tty at
        // once, on this thread, without waking the I/O thread. Holding the
        // in-flight lock keeps the I/O thread's sends out meanwhile, so what
        // does not go now is queued before anyone else's bytes.
        std::lock_guard<std::mutex> inFlight(inFlightMutex_);
        bool idle = inFlight_.empty();
        if (idle) {
            std::lock_guard<std::mutex> queue(queueMutex_);
            idle = sendQueue_.empty();
        }
        if (idle) {
            {
                std::lock_guard<std::mutex> lock(openMutex_);
                if (port_.is_open()) {
                    // Non-blocking (set at open): a full tty buffer or any
                    // failure leaves the rest to the asynchronous path, which
                    // waits for room and reports failures on the I/O thread.
                    ssize_t n;
                    do
                        n = ::write(port_.native_handle(), bytes, length);
                    while (n < 0 && errno == EINTR);
                    if (n > 0)
                        written = static_cast<std::size_t>(n);
                }
            }
            if (written < length) {
                std::lock_guard<std::mutex> queue(queueMutex_);
                sendQueue_.insert(sendQueue_.end(), bytes + written, bytes + length);
            }
        } else {
            std::lock_guard<std::mutex> queue(queueMutex_);
            sendQueue_.insert(sendQueue_.end(), bytes, bytes + length);
        }
    } else {
        std::lock_guard<std::mutex> queue(queueMutex_);
        sendQueue_.insert(sendQueue_.end(), bytes, bytes + length);
    }
    if (written > 0 && reportSent_) {
        // The sent callable runs on the I/O thread, as for the other writes.
        boost::asio::post(service_->strand(), [self = shared_from_this(), written] {
            std::lock_guard<std::recursive_mutex> callbacks(self->callbackMutex_);
            if (self->sent_)
                self->sent_(static_cast<unsigned>(written));
        });
    }
    if (written < length)
        postSend();
}

void AsyncSerial::postSend()
{
    boost::asio::post(service_->strand(), [self = shared_from_this()] { self->sendStep(); });
}

void AsyncSerial::sendStep()
{
    std::lock_guard<std::mutex> inFlight(inFlightMutex_);
    if (!inFlight_.empty())
        return; // the completion posts the next step
    {
        std::lock_guard<std::mutex> queue(queueMutex_);
        const std::size_t n = std::min(sendQueue_.size(), MaxWriteChunk);
        inFlight_.assign(sendQueue_.begin(), sendQueue_.begin() + static_cast<std::ptrdiff_t>(n));
        sendQueue_.erase(sendQueue_.begin(), sendQueue_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (inFlight_.empty())
        return;
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!port_.is_open()) {
        std::lock_guard<std::mutex> queue(queueMutex_);
        sendQueue_.insert(sendQueue_.begin(), inFlight_.begin(), inFlight_.end());
        inFlight_.clear();
        return;
    }
    boost::asio::async_write(port_, boost::asio::buffer(inFlight_),
                             boost::asio::bind_executor(service_->strand(),
                                                        [self = shared_from_this()](const error_code& ec,
                                                                                    std::size_t n) {
                                                            self->onWritten(ec, n);
                                                        }));
}

void AsyncSerial::onWritten(const error_code& ec, std::size_t count)
{
    {
        std::lock_guard<std::mutex> inFlight(inFlightMutex_);
        if (ec) {
            // Keep what did not go out at the front of the queue; the next
            // write tries again.
            std::lock_guard<std::mutex> queue(queueMutex_);
            sendQueue_.insert(sendQueue_.begin(), inFlight_.begin() + static_cast<std::ptrdiff_t>(count),
                              inFlight_.end());
        }
        inFlight_.clear();
    }
    if (ec) {
        reportError(ec);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
        if (sent_)
            sent_(static_cast<unsigned>(count));
    }
    postSend();
}

void AsyncSerial::reportError(const error_code& ec)
{
    std::lock_guard<std::recursive_mutex> callbacks(callbackMutex_);
    if (error_)
        error_(ec);
}

} // namespace tdi
