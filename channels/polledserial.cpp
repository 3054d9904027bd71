#include "polledserial.h"

#include "readclock.h"
#include "ttyline.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace tdi {

namespace {
using boost::system::error_code;

error_code lastError() { return error_code(errno, boost::system::system_category()); }
} // namespace

PolledSerial::PolledSerial(std::shared_ptr<ReadClock> clock, unsigned channelId, ReceiveHandler receive,
                           SentHandler sent, ErrorHandler error)
    : AsyncChannel(clock->service(), channelId, std::move(receive), std::move(sent), std::move(error), 0, 0),
      clock_(std::move(clock)), buffer_(ReceiveBufferSize)
{
}

PolledSerial::~PolledSerial()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closeLocked();
}

void PolledSerial::open(const std::string& name, int /*inQueue*/, int /*outQueue*/, error_code& ec)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ec.clear();
    if (fd_ >= 0) {
        ec = make_error_code(boost::system::errc::device_or_resource_busy);
        return;
    }
    const int fd = TtyLine::open(name, ec);
    if (ec)
        return;
    fd_ = fd;
    failed_ = false;
}

bool PolledSerial::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

bool PolledSerial::setOptions(int baud, int charSize, int parity, int stopBits, int flowControl)
{
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0)
            return false;
        TtyLine::applySettings(fd_, baud, charSize, parity, stopBits, flowControl);
        ::tcflush(fd_, TCIOFLUSH);
        join = !joined_;
        joined_ = true;
    }
    if (join)
        clock_->add(sharedAs<PolledSerial>());
    return true;
}

void PolledSerial::close()
{
    // First, on its own: a tick under way finishes its callable, and no
    // lock is ever held while waiting for the other.
    dropCallables();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeLocked();
    }
    clock_->remove(this);
}

void PolledSerial::closeLocked()
{
    if (fd_ < 0)
        return;
    TtyLine::release(fd_);
    ::close(fd_);
    fd_ = -1;
    joined_ = false;
    sendQueue_.clear();
    sentUnreported_ = 0;
}

void PolledSerial::setPaused(bool paused) { paused_ = paused; }

void PolledSerial::write(const void* data, std::size_t length)
{
    if (length == 0 || data == nullptr)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return;
    std::size_t written = 0;
    if (sendQueue_.empty()) {
        // Non-blocking: what the tty does not take now, and any failure, is
        // left to the next tick, which reports failures on the clock's thread.
        ssize_t n;
        do
            n = ::write(fd_, bytes, length);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            written = static_cast<std::size_t>(n);
    }
    sendQueue_.insert(sendQueue_.end(), bytes + written, bytes + length);
    sentUnreported_ += written; // the sent callable runs on the clock's thread

}

bool PolledSerial::sendQueuedLocked(std::size_t& sent, error_code& error)
{
    while (!sendQueue_.empty()) {
        const ssize_t n = ::write(fd_, sendQueue_.data(), sendQueue_.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            error = lastError();
            return false;
        }
        sendQueue_.erase(sendQueue_.begin(), sendQueue_.begin() + n);
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void PolledSerial::poll()
{
    std::size_t received = 0;
    std::size_t sent = 0;
    error_code failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0 || failed_)
            return;
        ssize_t n;
        do
            n = ::read(fd_, buffer_.data(), buffer_.size());
        while (n < 0 && errno == EINTR);
        if (n > 0)
            received = static_cast<std::size_t>(n);
        else if (n == 0)
            failure = make_error_code(boost::asio::error::eof);
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            failure = lastError();
        if (!failure)
            sendQueuedLocked(sent, failure);
        sent += sentUnreported_;
        sentUnreported_ = 0;
        failed_ = static_cast<bool>(failure);
    }
    const auto callables = holdCallables(); // a close waits for all three
    if (received > 0 && !paused_)
        deliver(buffer_, received);
    if (sent > 0)
        reportSent(sent);
    if (failure)
        reportError(failure);
}

} // namespace tdi
