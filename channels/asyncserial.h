#pragma once

#include "iasyncomm.h"
#include "ioservice.h"

#include <boost/asio/serial_port.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tdi {

// A serial channel on the tty behind "COM<n>" (see PortDirectory), opened
// exclusively in raw mode. Reads are asynchronous, their completions run
// through the I/O service's strand. A write of up to MaxWriteChunk bytes
// that finds nothing in flight goes to the tty at once, on the writer's
// thread; the rest of it, and every other write, is queued and sent through
// the strand. The sent callable always runs on the I/O thread.
class AsyncSerial : public IAsynComm, public std::enable_shared_from_this<AsyncSerial> {
public:
    static constexpr std::size_t ReceiveBufferSize = 4096;
    static constexpr std::size_t MaxWriteChunk = 3000;

    AsyncSerial(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive, SentHandler sent,
                ErrorHandler error);
    ~AsyncSerial() override;
    AsyncSerial(const AsyncSerial&) = delete;
    AsyncSerial& operator=(const AsyncSerial&) = delete;

    // Applies the settings, purges both directions and (re)starts reading.
    // A rejected setting throws boost::system::system_error ("set_option"),
    // a bad value std::out_of_range. Returns whether the port is open.
    bool setOptions(int baud, int charSize, int parity, int stopBits, int flowControl) override;
    // ENOENT when the name maps to no device; EBUSY when another program holds the port.
    void open(const std::string& name, int inQueue, int outQueue, boost::system::error_code& ec) override;
    bool isOpen() const override;
    void close() override;
    using IAsynComm::write;
    void write(const void* data, std::size_t length) override;
    void setPaused(bool paused) override;

private:
    void startReadLocked();
    void onRead(const boost::system::error_code& ec, std::size_t count);
    void postSend();
    void sendStep();
    void onWritten(const boost::system::error_code& ec, std::size_t count);
    void reportError(const boost::system::error_code& ec);
    void closeLocked();

    std::shared_ptr<IoService> service_;
    const unsigned channelId_;
    ReceiveHandler receive_;
    SentHandler sent_;
    ErrorHandler error_;
    const bool reportSent_; // a sent callable was given
    boost::asio::serial_port port_;
    std::vector<unsigned char> receiveBuffer_;   // the outstanding read's
    std::vector<unsigned char> deliveredBuffer_; // the bytes being handed on (I/O thread only)
    std::vector<unsigned char> sendQueue_;
    std::vector<unsigned char> inFlight_;
    std::atomic<bool> paused_{false};
    bool reading_ = false; // a read is outstanding; guarded by openMutex_

    // openMutex_ guards the port itself: open, close, settings and the start
    // of every read and write. callbackMutex_ guards the three callables, so
    // close can empty them while the I/O thread may be calling one; it is
    // recursive so a callable may close its own channel. Send state is taken
    // in-flight first, then queue; in-flight is never taken while openMutex_ is held.
    mutable std::mutex openMutex_;
    std::recursive_mutex callbackMutex_;
    std::mutex queueMutex_;
    std::mutex inFlightMutex_;
};

} // namespace tdi
