/*
 * Runs one event loop that serves a pseudo-terminal like a serial module. Bytes read from the port
 * are assembled into lines, executed against the register bank and queued as replies, which pump()
 * sends one chunk at a time at the pace of the line. Signals and timers make the port vanish and
 * return, and both go through vanish() and appear(). All of it shares the queue, the pacing state
 * and generation_, which each completion on the port compares with the value it captured, so work
 * begun before a vanish cannot touch the port that follows.
 */
#include "server.h"

#include "portlocation.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace modsim {

namespace {

// Replies waiting for a reader that does not read are dropped beyond this.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;
// Paced output goes out in chunks of about this much line time.
constexpr auto kPaceTick = std::chrono::milliseconds(1);

std::string directoryOf(const Options& o) { return o.portDir.empty() ? PortLocation::defaultDirectory() : o.portDir; }

} // namespace

// Members are built in the order the header declares them, so bank_ exists before interpreter_ is
// constructed with it.
Server::Server(const Options& options, const Profile& profile)
    : options_(options),
      bank_(profile.makeBank()),
      interpreter_(options.board, bank_),
      endpoint_(directoryOf(options), options.port)
{
    if (options.seed)
        bank_.setSeed(*options.seed);
}

Clock::time_point Server::registerTime(Clock::time_point now) const
{
    // With a time scale of 10, a moment 3 s after the start becomes 30 s after it. started_ must
    // be set first, which run() does before anything else.
    auto scaled = std::chrono::duration<double, Clock::period>(now - started_) * options_.timeScale;
    return started_ + std::chrono::duration_cast<Clock::duration>(scaled);
}

int Server::run()
{
    started_ = Clock::now();
    bank_.advance(started_); // counters and varying fields start now
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.add(SIGUSR1);
    signals_.add(SIGUSR2);
    waitForSignal();

    appear();
    // appear() prints its failures instead of passing them on, so an open endpoint is the sign
    // that it worked.
    if (!endpoint_.isOpen())
        return 1;
    if (options_.faults.vanishAfter) {
        vanishTimer_.expires_after(*options_.faults.vanishAfter);
        vanishTimer_.async_wait([this](const boost::system::error_code& ec) {
            if (ec)
                return;
            // If SIGUSR1 already closed the port, this does nothing, but the return below is still
            // scheduled.
            vanish();
            if (options_.faults.vanishBack) {
                returnTimer_.expires_after(*options_.faults.vanishBack);
                returnTimer_.async_wait([this](const boost::system::error_code& e) {
                    if (!e)
                        appear();
                });
            }
        });
    }
    // Blocks until stop() is called: the signal wait is armed again after each signal, so the loop
    // does not run out of work while the port is gone.
    io_.run();
    return 0;
}

void Server::waitForSignal()
{
    signals_.async_wait([this](const boost::system::error_code& ec, int sig) {
        if (ec)
            return;
        if (sig == SIGUSR1) {
            // Without this, a return already scheduled by the fault plan would undo the requested
            // vanish.
            returnTimer_.cancel();
            vanish();
        } else if (sig == SIGUSR2) {
            returnTimer_.cancel();
            appear();
        } else {
            // Set before the rest so that appear() refuses to reopen the port during shutdown.
            stopping_ = true;
            vanish();
            vanishTimer_.cancel();
            returnTimer_.cancel();
            signals_.clear();
            io_.stop();
            return;
        }
        // One wait delivers one signal, so it has to be armed again.
        waitForSignal();
    });
}

void Server::appear()
{
    if (endpoint_.isOpen() || stopping_)
        return;
    try {
        endpoint_.open();
        // A stream_descriptor closes the descriptor it holds. Handing it a duplicate leaves the
        // endpoint's own descriptor for the endpoint to close.
        int fd = ::dup(endpoint_.masterFd());
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot duplicate the pseudo-terminal");
        line_.assign(fd);
        fd = ::dup(endpoint_.watchFd());
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot duplicate the watch of the pseudo-terminal");
        clients_.assign(fd);
    } catch (const std::exception& e) {
        std::cerr << "varen-modsim: " << e.what() << std::endl;
        boost::system::error_code ignored;
        // line_ may already be assigned when a later step fails. Closing both leaves the port
        // fully gone, so SIGUSR2 can try again.
        line_.close(ignored);
        endpoint_.close();
        return;
    }
    // Forgets line time reserved before a vanish, which may still lie in the future and would hold
    // up the first reply.
    lineFree_ = Clock::now();
    startRead();
    watchClients();
    announce();
}

void Server::announce()
{
    // Standard output may be a pipe nobody reads any more; a failed write
    // (SIGPIPE is ignored) changes nothing.
    std::string text = endpoint_.portName() + " " + endpoint_.slavePath() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

void Server::vanish()
{
    if (!endpoint_.isOpen())
        return;
    // Closing and cancelling do not recall completions that are already queued with a success
    // code. Changing the generation is what makes those return early.
    ++generation_;
    boost::system::error_code ignored;
    line_.close(ignored);
    clients_.close(ignored);
    writeTimer_.cancel();
    readRetryTimer_.cancel();
    writing_ = false;
    waiting_ = false;
    chunkDue_.reset();
    queue_.clear();
    queuedBytes_ = 0;
    assembler_.clear();
    interpreter_.reset(); // the module restarts when it comes back
    endpoint_.close();
}

void Server::startRead()
{
    unsigned generation = generation_;
    line_.async_read_some(boost::asio::buffer(readBuffer_), [this, generation](const boost::system::error_code& ec,
                                                                                std::size_t n) {
        if (generation != generation_)
            return;
        if (ec) {
            if (ec == boost::asio::error::operation_aborted)
                return;
            // The slave stays open here, so this is unusual; try again shortly.
            readRetryTimer_.expires_after(std::chrono::milliseconds(50));
            readRetryTimer_.async_wait([this, generation](const boost::system::error_code& e) {
                if (!e && generation == generation_)
                    startRead();
            });
            return;
        }
        std::vector<Line> lines;
        assembler_.feed(readBuffer_.data(), n, lines);
        for (const Line& line : lines)
            handleLine(line);
        // Only now is readBuffer_ free for reuse, so a single read is outstanding at a time.
        startRead();
    });
}

void Server::watchClients()
{
    // When the program that held the port closes it, or dies, the port is
    // free for the next one: its exclusive mode goes with it.
    unsigned generation = generation_;
    clients_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                        [this, generation](const boost::system::error_code& ec) {
                            if (ec || generation != generation_)
                                return;
                            endpoint_.clientsChanged();
                            watchClients();
                        });
}

void Server::handleLine(const Line& line)
{
    auto now = Clock::now();
    // Registers are brought up to the present first, so the command sees the values of its own
    // moment.
    bank_.advance(registerTime(now));
    auto reply = interpreter_.execute(line.text, line.overlong);
    if (!reply)
        return;
    // Counts the replies the interpreter produced, including those dropped below, and keeps
    // counting across a vanish. The command has taken effect even when its reply is lost.
    ++replies_;
    const FaultPlan& faults = options_.faults;
    if (faults.silent || faults.drops(replies_))
        return;
    std::string bytes = faults.garbage ? *faults.garbage + reply->text : reply->text;
    if (queuedBytes_ + bytes.size() > kMaxQueuedBytes)
        return; // nobody reads: do not pile up replies
    queuedBytes_ += bytes.size();
    // The delay runs from each command's own arrival: with 50 ms, commands at 0 and 10 ms have
    // replies ready at 50 and 60 ms.
    queue_.push_back({std::move(bytes), 0, now + faults.delay});
    pump();
}

std::size_t Server::chunkSize(const Outgoing& item) const
{
    std::size_t left = item.bytes.size() - item.offset;
    if (options_.faults.split)
        return 1;
    if (options_.lineRate) {
        // Ten bits make a byte: at 115200 baud a 1 ms tick holds 11 bytes. At 9600 the division
        // gives 0, hence the minimum of one byte.
        auto perTick = static_cast<std::size_t>(options_.lineRate / 10 * kPaceTick.count() / 1000);
        return std::min(left, std::max<std::size_t>(1, perTick));
    }
    return left;
}

void Server::pump()
{
    // Can be called at any time: a running write or timer calls pump() again itself, so there is
    // never a second one beside it.
    if (writing_ || waiting_ || queue_.empty() || !endpoint_.isOpen())
        return;
    auto now = Clock::now();
    Outgoing& item = queue_.front();
    std::size_t n = chunkSize(item);
    // The due time is worked out once per chunk. Doing it again when the timer fires would reserve
    // line time twice and push the chunk back each time.
    if (!chunkDue_) {
        Clock::time_point due = item.readyAt;
        if (options_.faults.split && item.offset > 0)
            due = std::max(due, lastWrite_ + options_.faults.splitGap);
        if (options_.lineRate) {
            // A byte is on the far side only once its ten bits have gone out.
            // Queued bytes follow each other on the line without a gap: the
            // next chunk starts when the line is free, not when this loop
            // wakes up (which is always a little late), or every chunk would
            // add the timer's lateness and the line would run slow.
            auto start = std::max(due, lineFree_);
            // At 115200 baud a byte takes 86805 ns, so a chunk of 11 is due about 0.95 ms after
            // its start.
            auto lineTime = std::chrono::nanoseconds(10'000'000'000LL / options_.lineRate) *
                            static_cast<long long>(n);
            due = start + std::chrono::duration_cast<Clock::duration>(lineTime);
            lineFree_ = due;
        }
        chunkDue_ = due;
    }
    if (now < *chunkDue_) {
        waiting_ = true;
        unsigned generation = generation_;
        writeTimer_.expires_at(*chunkDue_);
        writeTimer_.async_wait([this, generation](const boost::system::error_code& ec) {
            if (generation != generation_)
                return;
            waiting_ = false;
            if (!ec)
                pump();
        });
        return;
    }
    chunkDue_.reset();
    writing_ = true;
    unsigned generation = generation_;
    // The buffer points into the front item. Replies appended meanwhile do not move it, and it is
    // popped only after its last byte is written.
    boost::asio::async_write(line_, boost::asio::buffer(item.bytes.data() + item.offset, n),
                             [this, generation](const boost::system::error_code& ec, std::size_t written) {
                                 if (generation != generation_)
                                     return;
                                 writing_ = false;
                                 if (ec)
                                     return;
                                 lastWrite_ = Clock::now();
                                 Outgoing& front = queue_.front();
                                 front.offset += written;
                                 if (front.offset >= front.bytes.size()) {
                                     // The whole reply counts towards the queue limit until its
                                     // last byte is out.
                                     queuedBytes_ -= front.bytes.size();
                                     queue_.pop_front();
                                 }
                                 pump();
                             });
}

} // namespace modsim
