#pragma once

// varen-cli serve: the modules of a configuration file read in the
// background, their last values served to Prometheus at /metrics. A scrape
// never waits for a line; a module that vanishes, stalls or sends garbage
// turns only its own series stale (varen_up 0) and is picked up again when
// it returns. Runs until SIGINT or SIGTERM.

#include "clisession.h"
#include "metricsregistry.h"
#include "serveconfig.h"

#include <chrono>
#include <string>

namespace varencli {

class ServeCommand {
public:
    static constexpr const char* DefaultListen = "127.0.0.1:9464";
    // A module's values are decoded again after this long (its counts and
    // varen_up follow every round).
    static constexpr std::chrono::seconds DecodeInterval{5};
    // The service's ports are read together on one tick, not each as its
    // bytes arrive: a line hands over its bytes a few at a time, and with many
    // lines the wake-ups for each piece cost more than all else. The tick
    // is the time of eight characters at the fastest line's rate (694 us at
    // 115200 baud; a UART's receive FIFO hands them over about as often), at
    // least 250 us and at most 10 ms. A reply is seen up to one tick later.
    static std::chrono::microseconds readInterval(int fastestBaud);

    // listen: --listen, or empty for the file's or the default.
    static int run(const std::string& configPath, const std::string& listen, const CliOptions& options);
};

} // namespace varencli
