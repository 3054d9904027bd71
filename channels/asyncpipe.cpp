/*
 * Carries a channel over a Unix domain stream socket, listening when the channel id is 0 and
 * connecting otherwise. Each connection is a session: it keeps one read going, and its end raises
 * session_, so completions left from an earlier connection are recognised and dropped. When the
 * peer leaves, the read side ends the session, empties the send buffers and waits for a new client
 * or connects again. openMutex_ guards this state and is released before a callable is called.
 */
#include "asyncpipe.h"

#include "portdirectory.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tdi {

namespace {
using boost::system::error_code;
using Endpoint = boost::asio::local::stream_protocol::endpoint;

bool peerLeft(const error_code& ec)
{
    return ec == boost::asio::error::eof || ec == boost::asio::error::broken_pipe ||
           ec == boost::asio::error::connection_reset || ec == boost::asio::error::operation_aborted;
}
} // namespace

// The largest possible chunk lets one write carry the whole queue, and the limit of 0 sends every
// write through that queue. The members use this->service() because the parameter of that name is
// already moved from.
AsyncPipe::AsyncPipe(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive,
                     SentHandler sent, ErrorHandler error)
    : AsyncChannel(std::move(service), channelId, std::move(receive), std::move(sent), std::move(error),
                   std::numeric_limits<std::size_t>::max(), 0),
      acceptor_(this->service().ioService()), socket_(this->service().ioService()),
      reconnectTimer_(this->service().ioService()), receiveBuffer_(ReceiveBufferSize), server_(channelId == 0)
{
}

AsyncPipe::~AsyncPipe()
{
    std::lock_guard<std::mutex> lock(openMutex_);
    shutDownLocked();
}

bool AsyncPipe::setOptions(int, int, int, int, int) { return false; }

void AsyncPipe::setPaused(bool) {}

void AsyncPipe::open(const std::string& name, int /*inQueue*/, int /*outQueue*/, error_code& ec)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    ec.clear();
    if (open_)
        return;
    if (name.empty() || name.find('/') != std::string::npos) {
        ec = make_error_code(boost::system::errc::invalid_argument);
        return;
    }
    const std::string path = PortDirectory::socketPath(name);
    // The path needs room for its terminating null: with the 108 bytes Linux gives sun_path, 107
    // characters is the longest that passes.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        ec = make_error_code(boost::system::errc::filename_too_long);
        return;
    }
    name_ = name;
    path_ = path;

    if (server_) {
        struct stat st{};
        // lstat looks at a symbolic link itself, so a link at the path is refused as a file in the
        // way and not removed.
        if (::lstat(path_.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                ec = make_error_code(boost::system::errc::file_exists);
                return;
            }
            // A socket nobody answers on is left over from an earlier run.
            Socket probe(service().ioService());
            error_code probeError;
            probe.connect(Endpoint(path_), probeError);
            if (!probeError) {
                ec = make_error_code(boost::system::errc::address_in_use);
                return;
            }
            ::unlink(path_.c_str());
        }
        acceptor_.open(boost::asio::local::stream_protocol(), ec);
        if (!ec)
            acceptor_.bind(Endpoint(path_), ec);
        if (!ec)
            acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
        if (ec) {
            error_code ignored;
            acceptor_.close(ignored);
            return;
        }
        open_ = true;
        startAcceptLocked();
    } else {
        // A first connect that fails leaves the channel closed with no retry; the timer serves
        // only a connection that was once made.
        if (!connectLocked(ec))
            return;
        open_ = true;
        startSessionLocked();
    }
}

bool AsyncPipe::isOpen() const
{
    std::lock_guard<std::mutex> lock(openMutex_);
    return open_;
}

bool AsyncPipe::isConnected() const
{
    std::lock_guard<std::mutex> lock(openMutex_);
    return connected_;
}

void AsyncPipe::close()
{
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        if (!open_)
            return;
        dropCallables();
        shutDownLocked();
    }
    // Done after openMutex_ is released: startSend takes it while the in-flight lock is held, so
    // the opposite order here could deadlock.
    clearSendBuffers();
}

void AsyncPipe::shutDownLocked()
{
    error_code ignored;
    // Read before the acceptor is closed. Only a path this channel is listening on is unlinked, so
    // a destructor that runs after close, or after an open refused with address_in_use, leaves
    // another server's socket in place.
    const bool wasListening = acceptor_.is_open();
    open_ = false;
    reconnectTimer_.cancel();
    acceptor_.close(ignored);
    endSessionLocked();
    if (server_ && wasListening)
        ::unlink(path_.c_str());
}

void AsyncPipe::endSessionLocked()
{
    error_code ignored;
    socket_.close(ignored);
    connected_ = false;
    ++session_;
}

void AsyncPipe::startAcceptLocked()
{
    // One accept waits at a time and none during a session, so a second client stays in the listen
    // backlog until the first leaves.
    if (!open_ || connected_ || accepting_ || !acceptor_.is_open())
        return;
    accepting_ = true;
    acceptor_.async_accept(boost::asio::bind_executor(
        service().strand(),
        [self = sharedAs<AsyncPipe>()](const error_code& ec, Socket socket) { self->onAccept(ec, std::move(socket)); }));
}

void AsyncPipe::onAccept(const error_code& ec, Socket socket)
{
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        accepting_ = false;
        if (!open_)
            return;
        if (!ec) {
            socket_ = std::move(socket);
            startSessionLocked();
            return;
        }
    }
    // A failed wait for a client starts nothing.
    if (ec != boost::asio::error::operation_aborted)
        reportError(ec);
}

bool AsyncPipe::connectLocked(error_code& ec)
{
    error_code ignored;
    socket_.close(ignored);
    socket_.connect(Endpoint(path_), ec);
    if (ec)
        socket_.close(ignored);
    return !ec;
}

void AsyncPipe::startSessionLocked()
{
    // Set before the step posted below can run, as startSend refuses without it. That step runs
    // later on the strand, so posting it with openMutex_ held cannot deadlock.
    connected_ = true;
    ++session_;
    startReadLocked();
    postSend(); // bytes queued while nobody was connected
}

void AsyncPipe::startReadLocked()
{
    socket_.async_read_some(boost::asio::buffer(receiveBuffer_),
                            boost::asio::bind_executor(service().strand(),
                                                       [self = sharedAs<AsyncPipe>(), session = session_](
                                                           const error_code& ec, std::size_t n) {
                                                           self->onRead(session, ec, n);
                                                       }));
}

void AsyncPipe::onRead(unsigned session, const error_code& ec, std::size_t count)
{
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        if (!open_ || session != session_)
            return;
    }
    if (ec) {
        if (peerLeft(ec))
            reopen();
        else
            reportError(ec);
        return;
    }
    if (count > 0)
        deliver(receiveBuffer_, count);
    // Taken again, since the callable ran without this lock and may have closed the channel. The
    // next read starts only after deliver returns, so receiveBuffer_ is not overwritten while the
    // callable uses it.
    std::lock_guard<std::mutex> lock(openMutex_);
    if (open_ && session == session_)
        startReadLocked();
}

void AsyncPipe::reopen()
{
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        if (!open_)
            return;
        // The session ends before the buffers are cleared: the completion of an aborted write then
        // carries an old number, and sendDone does not put its bytes back in the queue.
        endSessionLocked();
    }
    // What was queued for the departed peer is not for the next one.
    clearSendBuffers();
    error_code ec;
    {
        std::lock_guard<std::mutex> lock(openMutex_);
        if (!open_ || connected_)
            return;
        if (server_) {
            startAcceptLocked();
            return;
        }
        if (connectLocked(ec)) {
            startSessionLocked();
            return;
        }
        scheduleReconnectLocked();
    }
    reportError(ec);
}

// Tries once a second until a connection is made or the channel closes. These failures are not
// reported; reopen reports the one that came first.
void AsyncPipe::scheduleReconnectLocked()
{
    reconnectTimer_.expires_after(std::chrono::seconds(1));
    reconnectTimer_.async_wait(
        boost::asio::bind_executor(service().strand(), [self = sharedAs<AsyncPipe>()](const error_code& ec) {
            if (ec)
                return;
            std::lock_guard<std::mutex> lock(self->openMutex_);
            // Cancelling the timer does not stop a handler already queued with success, so the
            // state is tested too.
            if (!self->open_ || self->connected_)
                return;
            error_code connectError;
            if (self->connectLocked(connectError))
                self->startSessionLocked();
            else
                self->scheduleReconnectLocked();
        }));
}

bool AsyncPipe::startSend(const std::vector<unsigned char>& bytes)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    if (!connected_)
        return false; // nobody to send to yet: back to the queue until a peer connects
    boost::asio::async_write(socket_, boost::asio::buffer(bytes),
                             boost::asio::bind_executor(service().strand(),
                                                        [self = sharedAs<AsyncPipe>(), session = session_](
                                                            const error_code& ec, std::size_t n) {
                                                            self->sendDone(ec, n, session);
                                                        }));
    return true;
}

bool AsyncPipe::sendCurrent(unsigned session)
{
    // A write of a connection that is gone: its buffers went with it.
    std::lock_guard<std::mutex> lock(openMutex_);
    // A write of session 5 may complete after the peer has left (6) and the next has connected
    // (7). It does not match, so it cannot clear bytes in flight for session 7.
    return session == session_;
}

void AsyncPipe::sendFailed(const error_code& ec)
{
    // A peer that left is handled by the read side, which reopens.
    if (!peerLeft(ec))
        reportError(ec);
}

} // namespace tdi
