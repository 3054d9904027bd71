#pragma once

#include "asyncchannel.h"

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
// Bytes written (see AsyncChannel::write) while no peer is connected wait
// for the next one; what was queued for a peer that left is dropped.
class AsyncPipe : public AsyncChannel {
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
    bool startSend(const std::vector<unsigned char>& bytes) override;
    bool sendCurrent(unsigned session) override;
    void sendFailed(const boost::system::error_code& ec) override;
    void shutDownLocked();

    boost::asio::local::stream_protocol::acceptor acceptor_;
    Socket socket_;
    boost::asio::steady_timer reconnectTimer_;
    std::vector<unsigned char> receiveBuffer_;
    const bool server_;
    bool connected_ = false;
    bool open_ = false;
    bool accepting_ = false;
    unsigned session_ = 0; // bumped per connection; completions of older ones are ignored
    std::string name_;
    std::string path_;

    // Same discipline as AsyncSerial: openMutex_ guards the sockets and the
    // connection state, and is taken inside the send state's locks, never
    // the other way round.
    mutable std::mutex openMutex_;
};

} // namespace tdi
