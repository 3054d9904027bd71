#pragma once

// The exporter's decoding: a module's answers of one round go into the
// register store of the pages' status report script (status-report.js, the
// same report as `varen-cli status --json`), and the report becomes
// Prometheus samples. One script engine per board family, on the thread
// that made this object.

#include "metricsregistry.h"
#include "modulepoller.h"
#include "pagescripts.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varencli {

class StatusMetrics {
public:
    struct Decoded {
        std::vector<MetricsRegistry::Sample> samples;
        // What the next round reads: the plan, and what follows from this
        // round's answers (the cards the stack holds).
        std::vector<std::string> nextCommands;
    };

    // The commands of a first round for board ("kmx", "wqn2", "mcx").
    std::vector<std::string> plan(const std::string& board);
    Decoded decode(const std::string& board, const std::vector<ModulePoller::Round::Answer>& answers);

    // The samples of a status report.
    static std::vector<MetricsRegistry::Sample> reportSamples(const nlohmann::json& report);
    // Takes out of the report each card whose status page (cardReads: the
    // reads of the cards the stack holds, in the report's order of the
    // cards) the round did not read: until its page is read a card is not
    // reported at all, rather than reported absent.
    static void withoutUnreadCards(nlohmann::json& report, const std::vector<std::string>& cardReads,
                                   const std::vector<ModulePoller::Round::Answer>& answers);

private:
    struct Family {
        std::string name; // "372-KMX"
        std::unique_ptr<PageScripts> js;
        std::vector<std::string> plan;
    };
    Family& family(const std::string& board);

    std::map<std::string, Family> families_; // by board
};

} // namespace varencli
