#pragma once

#include "iasyncomm.h"
#include "ioservice.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tdi {

// What the channels have in common: the channel id and the receive, sent and
// error callables they were created with, and the send queue of a channel
// that sends through its I/O service's strand (AsyncPipe, AsyncSerial).
//
// The callables run under callbackMutex_, so close can empty them
// (dropCallables) while the I/O thread may be calling one; it is recursive so
// a callable may close its own channel.
//
// Sending: write appends to the queue and posts a send step to the strand.
// The step, while no write is in flight, moves up to sendChunk bytes from the
// front of the queue into the in-flight buffer and hands them to startSend,
// which starts one complete asynchronous write whose completion calls
// sendDone; sendDone reports the count to the sent callable and posts the
// next step. A failed write keeps what did not go out at the front of the
// queue and starts no further step. Send state is taken in-flight first,
// then queue; a channel's own lock (for its descriptor) may be taken inside
// the in-flight lock, never the other way round.
class AsyncChannel : public IAsynComm, public std::enable_shared_from_this<AsyncChannel> {
public:
    ~AsyncChannel() override;
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;

    using IAsynComm::write;
    // Queues the bytes and posts a send step. A write of up to atOnceLimit
    // bytes that finds nothing in flight or queued is first offered to
    // sendNow, on the writer's thread.
    void write(const void* data, std::size_t length) override;

protected:
    // sendChunk: the most bytes one write in flight carries. atOnceLimit: the
    // largest write offered to sendNow (0: none).
    AsyncChannel(std::shared_ptr<IoService> service, unsigned channelId, ReceiveHandler receive, SentHandler sent,
                 ErrorHandler error, std::size_t sendChunk, std::size_t atOnceLimit);

    template <typename Channel>
    std::shared_ptr<Channel> sharedAs()
    {
        return std::static_pointer_cast<Channel>(shared_from_this());
    }

    IoService& service() { return *service_; }
    unsigned channelId() const { return channelId_; }

    // The callables, each called only while it is set.
    void deliver(const std::vector<unsigned char>& buffer, std::size_t count);
    void reportSent(std::size_t count);
    void reportError(const boost::system::error_code& ec);
    // Empties the three callables: none is called after this returns.
    void dropCallables();
    // Holds the callables for a sequence of calls that close must not split.
    std::unique_lock<std::recursive_mutex> holdCallables();

    void postSend();
    // Ends a write started by startSend. ticket is what the channel gave the
    // completion; sendCurrent decides whether the write still counts.
    void sendDone(const boost::system::error_code& ec, std::size_t count, unsigned ticket);
    // Empties the queue and the in-flight buffer.
    void clearSendBuffers();

private:
    // Starts one complete asynchronous write of bytes (the in-flight buffer,
    // which stays put until sendDone) whose completion calls sendDone on the
    // strand; false when the channel cannot send now, and the bytes go back
    // to the front of the queue. Called on the strand with in-flight held.
    virtual bool startSend(const std::vector<unsigned char>& bytes);
    // Writes what it can of the bytes at once, without waiting; the count
    // written. Called with in-flight held.
    virtual std::size_t sendNow(const unsigned char* bytes, std::size_t length);
    // Whether a completion carrying ticket still owns the in-flight buffer;
    // a completion that does not changes nothing. Called with in-flight held.
    virtual bool sendCurrent(unsigned ticket);
    // A write failed: reports it to the error callable.
    virtual void sendFailed(const boost::system::error_code& ec);

    void sendStep();

    const std::shared_ptr<IoService> service_;
    const unsigned channelId_;
    ReceiveHandler receive_;
    SentHandler sent_;
    ErrorHandler error_;
    const bool reportsSent_; // a sent callable was given
    const std::size_t sendChunk_;
    const std::size_t atOnceLimit_;
    std::vector<unsigned char> sendQueue_;
    std::vector<unsigned char> inFlight_;

    std::recursive_mutex callbackMutex_;
    std::mutex queueMutex_;
    std::mutex inFlightMutex_;
};

} // namespace tdi
