#include "asyncserial.h"

#include "ttyline.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/write.hpp>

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
    : AsyncChannel(std::move(service), channelId, std::move(receive), std::move(sent), std::move(error),
                   MaxWriteChunk, MaxWriteChunk),
      port_(this->service().ioService()), receiveBuffer_(ReceiveBufferSize), deliveredBuffer_(ReceiveBufferSize)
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
    dropCallables();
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
                          boost::asio::bind_executor(service().strand(),
                                                     [self = sharedAs<AsyncSerial>()](const error_code& ec,
                                                                                      std::size_t n) {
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
    if (!paused_ && count > 0)
        deliver(deliveredBuffer_, count);
}

std::size_t AsyncSerial::sendNow(const unsigned char* bytes, std::size_t length)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!port_.is_open())
        return 0;
    // Non-blocking (set at open): a full tty buffer or any failure leaves the
    // rest to the asynchronous path, which waits for room and reports
    // failures on the I/O thread.
    ssize_t n;
    do
        n = ::write(port_.native_handle(), bytes, length);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool AsyncSerial::startSend(const std::vector<unsigned char>& bytes)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!port_.is_open())
        return false;
    boost::asio::async_write(port_, boost::asio::buffer(bytes),
                             boost::asio::bind_executor(service().strand(),
                                                        [self = sharedAs<AsyncSerial>()](const error_code& ec,
                                                                                         std::size_t n) {
                                                            self->sendDone(ec, n, 0);
                                                        }));
    return true;
}

} // namespace tdi
