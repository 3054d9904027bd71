#pragma once

#include "asyncchannel.h"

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
// the strand (see AsyncChannel). The sent callable always runs on the I/O thread.
class AsyncSerial : public AsyncChannel {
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
    void setPaused(bool paused) override;

private:
    void startReadLocked();
    void onRead(const boost::system::error_code& ec, std::size_t count);
    bool startSend(const std::vector<unsigned char>& bytes) override;
    std::size_t sendNow(const unsigned char* bytes, std::size_t length) override;
    void closeLocked();

    boost::asio::serial_port port_;
    std::vector<unsigned char> receiveBuffer_;   // the outstanding read's
    std::vector<unsigned char> deliveredBuffer_; // the bytes being handed on (I/O thread only)
    std::atomic<bool> paused_{false};
    bool reading_ = false; // a read is outstanding; guarded by openMutex_

    // openMutex_ guards the port itself: open, close, settings and the start
    // of every read and write. It is taken inside the send state's locks,
    // never the other way round.
    mutable std::mutex openMutex_;
};

} // namespace tdi
