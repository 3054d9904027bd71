#pragma once

#include "iasyncomm.h"
#include "ioservice.h"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tdi {

// A pipe channel: a Unix-domain stream socket at PortDirectory::socketPath(name).
// Channel id 0 is the server: it listens and serves one client at a time
// (later clients wait in the listen queue). Any other id is a client that
// connects to a server. When the peer goes away the channel reopens itself
// with the same name: the server waits for the next client, the client
// reconnects (retrying every second until it gets through or is closed).
class AsyncPipe : public IAsynComm, public std::enable_shared_from_this<AsyncPipe> {
public:
    static constexpr std::size_t ReceiveBufferSize = 4096;

    AsyncPipe(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive, SentHandler sent,
              ErrorHandler error);
    ~AsyncPipe() override;
    AsyncPipe(const AsyncPipe&) = delete;
    AsyncPipe& operator=(const AsyncPipe&) = delete;

    // A pipe has no line settings: does nothing and returns false.
    bool setOptions(int baud, int charSize, int parity, int stopBits, int flowControl) override;
    // Server: EADDRINUSE when another server listens on the name.
    // Client: ENOENT or ECONNREFUSED when no server is there.
    void open(const std::string& name, int inQueue, int outQueue, boost::system::error_code& ec) override;
    bool isOpen() const override;
    void close() override;
    using IAsynComm::write;
    // Bytes written while no peer is connected wait for the next one.
    void write(const void* data, std::size_t length) override;
    // A pipe always delivers; pausing does nothing.
    void setPaused(bool paused) override;

    bool isConnected() const;

private:
    using Socket = boost::asio::local::stream_protocol::socket;

    void startAcceptLocked();
    void onAccept(const boost::system::error_code& ec, Socket socket);
    bool connectLocked(boost::system::error_code& ec);
    void startSessionLocked();
    void startReadLocked();
    void onRead(unsigned session, const boost::system::error_code& ec, std::size_t count);
    void reopen();
    void scheduleReconnectLocked();
    void endSessionLocked();
    void clearSendBuffers();
    void postSend();
    void sendStep();
    void onWritten(unsigned session, const boost::system::error_code& ec, std::size_t count);
    void reportError(const boost::system::error_code& ec);
    void shutDownLocked();

    std::shared_ptr<IoService> service_;
    ReceiveHandler receive_;
    SentHandler sent_;
    ErrorHandler error_;
    boost::asio::local::stream_protocol::acceptor acceptor_;
    Socket socket_;
    boost::asio::steady_timer reconnectTimer_;
    std::vector<unsigned char> receiveBuffer_;
    std::vector<unsigned char> sendQueue_;
    std::vector<unsigned char> inFlight_;
    const bool server_;
    bool connected_ = false;
    bool open_ = false;
    bool accepting_ = false;
    unsigned session_ = 0; // bumped per connection; completions of older ones are ignored
    std::string name_;
    std::string path_;
    const unsigned channelId_;

    // Same discipline as AsyncSerial: openMutex_ guards the sockets and the
    // connection state; send state is taken in-flight first, then queue, and
    // in-flight never while openMutex_ is held.
    mutable std::mutex openMutex_;
    std::recursive_mutex callbackMutex_;
    std::mutex queueMutex_;
    std::mutex inFlightMutex_;
};

} // namespace tdi
