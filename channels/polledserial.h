#pragma once

#include "asyncchannel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tdi {

class ReadClock;

// A serial channel on the tty behind "COM<n>" (see PortDirectory), opened
// exclusively in raw mode like AsyncSerial, but read on a ReadClock's tick
// rather than as bytes arrive: the tty is not watched for input at all, so
// a line whose driver hands over a few bytes at a time costs no wake-up per
// piece. A reply is seen up to one interval later than it ends. Writes go to
// the tty at once on the writer's thread; what does not fit is sent on the
// next ticks. Received bytes, the sent callable and failures are reported on
// the clock's (the I/O service's) thread. Of AsyncChannel it uses the
// callables; its own queue is sent on the ticks, not through the strand.
class PolledSerial : public AsyncChannel {
public:
    static constexpr std::size_t ReceiveBufferSize = 4096;

    PolledSerial(std::shared_ptr<ReadClock> clock, unsigned channelId, ReceiveHandler receive, SentHandler sent,
                 ErrorHandler error);
    ~PolledSerial() override;
    PolledSerial(const PolledSerial&) = delete;
    PolledSerial& operator=(const PolledSerial&) = delete;

    // Applies the settings, purges both directions and joins the clock.
    // Throws as TtyLine::applySettings. Returns whether the port is open.
    bool setOptions(int baud, int charSize, int parity, int stopBits, int flowControl) override;
    // ENOENT when the name maps to no device; EBUSY when another program holds the port.
    void open(const std::string& name, int inQueue, int outQueue, boost::system::error_code& ec) override;
    bool isOpen() const override;
    void close() override;
    using AsyncChannel::write;
    void write(const void* data, std::size_t length) override;
    void setPaused(bool paused) override;

    // The clock's tick: hands on what the line received since the last one
    // and sends what waits to be sent.
    void poll();

private:
    void closeLocked();
    // Sends what waits, as far as the tty takes it; false on a failure
    // (error set). Called with mutex_ held.
    bool sendQueuedLocked(std::size_t& sent, boost::system::error_code& error);

    const std::shared_ptr<ReadClock> clock_;
    std::vector<unsigned char> buffer_; // the clock's thread only
    std::atomic<bool> paused_{false};

    // mutex_ guards the descriptor and what waits to be sent; it is never
    // held while a callable runs, nor taken while the callables are held.
    mutable std::mutex mutex_;
    int fd_ = -1;
    bool joined_ = false;  // registered with the clock
    bool failed_ = false;  // a failure was reported: the line is read no more
    std::vector<unsigned char> sendQueue_;
    std::size_t sentUnreported_ = 0; // written on the writer's thread, not yet reported
};

} // namespace tdi
