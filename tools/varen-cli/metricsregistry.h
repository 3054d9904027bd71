#pragma once

// The exporter's last values: each module's samples, replaced as a whole
// after each of its rounds, and rendered on a scrape in the Prometheus text
// exposition format (each family once, with its HELP and TYPE, its samples
// module by module). A module's lines are written when its values change, so
// a scrape only joins them. Safe to use from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace varencli {

class MetricsRegistry {
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;

    struct Family {
        const char* name;
        const char* type; // "gauge" or "counter"
        const char* help;
    };

    struct Sample {
        std::string family; // one of Families
        Labels labels;      // the module's own labels come first, added by set()
        double value = 0;
    };

    // Every family the exporter publishes, in the order they are rendered.
    static const std::vector<Family>& families();

    // What every module has, answering or not, updated after each round.
    struct Counters {
        bool up = false;
        std::uint64_t reads = 0;
        std::uint64_t failedReads = 0;
        double lastReply = 0; // seconds since the epoch; 0: never (its age is then +Inf)
    };

    // The module's decoded samples become these, each with moduleLabels
    // before its own.
    void set(const std::string& module, const Labels& moduleLabels, std::vector<Sample> samples);
    void setCounters(const std::string& module, const Labels& moduleLabels, const Counters& counters);
    // Every sample, then how long the rendering took.
    std::string render() const;

    // A label value in the exposition format's quoting.
    static std::string escape(const std::string& value);
    // A number as the exposition format writes it (NaN, +Inf, -Inf).
    static std::string number(double value);

private:
    mutable std::mutex mutex_;
    struct Module {
        std::string labels;              // the module's labels as written in a line: {…}, or empty
        std::vector<std::string> lines;  // its decoded samples' lines, by index in families()
        Counters counters;
    };
    static std::string labelText(const Labels& labels);
    static void appendNumber(std::string& out, double value);
    std::map<std::string, Module> modules_; // by name; rendered in name order
};

} // namespace varencli
