// The exporter's decoding of a module's rounds into samples, with the
// rounds read from the module simulator as the service reads them.

#include "clisession.h"
#include "modsimprocess.h"
#include "statusmetrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using varencli::MetricsRegistry;
using varencli::ModulePoller;
using varencli::StatusMetrics;

namespace {

std::vector<ModulePoller::Round::Answer> readRound(varencli::CliSession& session, const std::vector<std::string>& commands)
{
    std::vector<ModulePoller::Round::Answer> answers;
    for (const auto& command : commands) {
        const auto reply = session.console().command(command + "\r\n", session.options().wait());
        if (reply)
            answers.push_back({command, reply->success, reply->data});
    }
    return answers;
}

std::string label(const MetricsRegistry::Labels& labels, const std::string& name)
{
    for (const auto& [key, value] : labels)
        if (key == name)
            return value;
    return {};
}

// The first two rounds of a module, decoded.
struct TwoRounds {
    std::vector<MetricsRegistry::Sample> first, second;
};

TwoRounds decodeTwoRounds(const std::string& profile)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", profile}};
    varencli::CliSession session{varencli::CliOptions{}};
    session.open(modsim.portName());
    StatusMetrics metrics;
    TwoRounds rounds;
    auto decoded = metrics.decode("kmx", readRound(session, metrics.plan("kmx")));
    rounds.first = decoded.samples;
    rounds.second = metrics.decode("kmx", readRound(session, decoded.nextCommands)).samples;
    return rounds;
}

} // namespace

// The first round reads the stack, the next the cards it holds: no card is
// reported before its status page is read, then every one is there.
TEST(StatusMetricsTest, ACardIsReportedOnlyOnceItsPageIsRead)
{
    const TwoRounds rounds = decodeTwoRounds(VAREN_MODSIM_PROFILES "/kmx-all-cards.json");
    for (const auto& s : rounds.first)
        EXPECT_EQ(label(s.labels, "slot"), "") << s.family << " of card " << label(s.labels, "slot") << " = " << s.value;
    std::vector<std::string> present;
    for (const auto& s : rounds.second)
        if (s.family == "varen_board_present" && !label(s.labels, "slot").empty()) {
            EXPECT_EQ(s.value, 1) << label(s.labels, "side") << " " << label(s.labels, "slot");
            present.push_back(label(s.labels, "side") + " " + label(s.labels, "slot"));
        }
    // The profile's stack: NP, WTL, TL and TL in MS1, MS2, LS1 and LS2 of both boards.
    EXPECT_EQ(present, (std::vector<std::string>{"near MS1", "near MS2", "near LS1", "near LS2", "far MS1", "far MS2",
                                                 "far LS1", "far LS2"}));
}

// An optical module's serial number padded with NUL bytes is trimmed as its
// vendor and part number are: no NUL reaches a label.
TEST(StatusMetricsTest, LabelValuesCarryNoPadding)
{
    const TwoRounds rounds = decodeTwoRounds(VAREN_SOURCE_DIR "/tests/tools/varen-cli/fixtures/sfp-serial-nul-padded.json");
    std::string serial = "(none)";
    for (const auto& s : rounds.second) {
        for (const auto& [key, value] : s.labels)
            EXPECT_EQ(value.find('\0'), std::string::npos) << s.family << " " << key;
        if (s.family == "varen_optical_info" && label(s.labels, "side") == "near")
            serial = label(s.labels, "serial_number");
    }
    EXPECT_EQ(serial, "SN0042");
}
