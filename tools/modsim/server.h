#pragma once

// Runs the simulator: serves the pseudo-terminal with the command
// interpreter, paces and faults the replies, vanishes and comes back on
// request, and stops on SIGINT or SIGTERM.
//   SIGUSR1: vanish now (close the port and remove its entry)
//   SIGUSR2: come back now (new pseudo-terminal, same COM<n>, announced again)

#include "commandinterpreter.h"
#include "lineassembler.h"
#include "options.h"
#include "profile.h"
#include "ptyendpoint.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <deque>
#include <optional>
#include <string>

namespace modsim {

class Server {
public:
    Server(const Options& options, const Profile& profile);

    // Serves until SIGINT or SIGTERM; returns the exit code. Throws
    // std::system_error when the port cannot be offered at start.
    int run();

private:
    struct Outgoing {
        std::string bytes;
        std::size_t offset = 0;
        Clock::time_point readyAt;
    };

    void appear();
    void vanish();
    void announce();
    void waitForSignal();
    void startRead();
    void watchClients();
    void handleLine(const Line& line);
    void pump();
    std::size_t chunkSize(const Outgoing& item) const;
    // The register bank's time: since the start, --time-scale times as fast.
    Clock::time_point registerTime(Clock::time_point now) const;

    Options options_;
    RegisterBank bank_;
    CommandInterpreter interpreter_;
    LineAssembler assembler_;
    PtyEndpoint endpoint_;

    boost::asio::io_context io_;
    boost::asio::posix::stream_descriptor line_{io_};
    boost::asio::posix::stream_descriptor clients_{io_}; // the endpoint's watch of the slave's closes
    boost::asio::signal_set signals_{io_};
    boost::asio::steady_timer writeTimer_{io_};
    boost::asio::steady_timer readRetryTimer_{io_};
    boost::asio::steady_timer vanishTimer_{io_};
    boost::asio::steady_timer returnTimer_{io_};

    std::array<char, 4096> readBuffer_{};
    std::deque<Outgoing> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool waiting_ = false;
    std::optional<Clock::time_point> chunkDue_;
    Clock::time_point lineFree_{};
    Clock::time_point lastWrite_{};
    Clock::time_point started_{};
    unsigned long long replies_ = 0;
    unsigned generation_ = 0; // changes on every vanish; stale completions see it
    bool stopping_ = false;
};

} // namespace modsim
