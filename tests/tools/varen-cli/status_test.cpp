// varen-cli status end to end: the built program against the module
// simulator of each family on real pseudo-terminals, the family it tells
// from the board, what it makes of pages no device answers, and the exit
// status of each failure.

#include "clirun.h"
#include "modsimprocess.h"
#include "portholder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace clitest;
using nlohmann::json;

namespace {

// Runs varen-cli status against simulated boards and checks the text report, the JSON report, the
// error text and the exit status. Text is searched for lines built by field(), while JSON is
// parsed and its boards are looked up by name with board(). The profiles here and the fixtures
// named in the tests change what a simulated module holds, and a --fault makes it misbehave, so
// that each test sets up one situation. Failing runs also have to leave standard output empty.
const std::string Profiles = VAREN_SOURCE_DIR "/tools/modsim/profiles/";

// A line of the text report: the label padded as ethtool -m pads it.
std::string field(const std::string& label, const std::string& value)
{
    // The leading tab counts as one of the 42 characters: "Near MS2" with its tab is 9 long and
    // gets 33 spaces. A label of more than 41 characters would be cut.
    std::string line = "\t" + label;
    line.resize(42, ' ');
    return line + " : " + value + "\n";
}

// Returns a pointer into the report it was given, so the report has to outlive it, or null when no
// board has that name. Callers assert on it before use.
const json* board(const json& report, const std::string& name)
{
    for (const auto& b : report["boards"])
        if (b["name"] == name)
            return &b;
    return nullptr;
}

// Reads each simulated board twice: once as text with the family given, once as JSON with the
// family left for the program to find.
TEST(VarenCliStatus, ReportsEachFamilyGivenOrToldFromTheBoard)
{
    struct Case {
        std::vector<std::string> simulator;
        std::string board;
        std::string family;
        // Looked for anywhere in the output. An entry with a newline at both ends has to be a
        // whole line by itself, such as the title of a section.
        std::vector<std::string> lines; // of the text report
    } cases[] = {
        {{"--board", "kmx", "--profile", Profiles + "kmx-all-cards.json"}, "kmx", "372-KMX",
         {field("Near MS2", "WTL"), field("Far LS2", "TL"), field("Laser output power", "-2.00 dBm, ok"),
          field("Outbound (near to far)", "ok, loss 5.25 dB"), "\nFar MS2 WTL\n"}},
        {{"--board", "wqn2"}, "wqn2", "372-WQN2",
         {field("Card mode", "Console, Single Receive Mode (MSA)"), field("Laser wavelength", "1550 nm"), field("Link 1", "up")}},
        {{"--board", "wqn2", "--profile", Profiles + "wqn2-console-non-msa.json"}, "wqn2", "372-WQN2",
         {field("Card mode", "Console, Dual Receive Mode (Non-MSA)"), "\n372-WQN2 SFP channel 2\n", field("Link 2", "up")}},
        {{"--board", "mcx"}, "mcx", "372-MCX",
         {field("Application firmware", "0x12"), field("Voltage", "3.25 V, ok (alarm at 2.99 and 3.31 V, warning at 3 and 3.3 V)")}},
    };
    for (const auto& c : cases) {
        testsupport::ModsimProcess modsim{c.simulator};
        const CliRun given = cli({"status", modsim.portName(), "--board", c.board});
        ASSERT_EQ(given.status, 0) << c.family << ": " << given.err;
        EXPECT_EQ(given.err, "");
        EXPECT_NE(given.out.find(field("Board family", c.family)), std::string::npos) << given.out;
        for (const auto& line : c.lines)
            EXPECT_NE(given.out.find(line), std::string::npos) << c.family << ": no " << line << " in\n" << given.out;

        // No --board here, which is why the report has to say that the family was detected.
        const CliRun told = cli({"status", "--json", modsim.portName()});
        ASSERT_EQ(told.status, 0) << c.family << ": " << told.err;
        const json report = json::parse(told.out);
        EXPECT_EQ(report["schema_version"], 1);
        EXPECT_EQ(report["family"], c.family);
        EXPECT_EQ(report["detected"], true);
        EXPECT_EQ(report["identifies"], true);
        EXPECT_EQ(report["port"], modsim.portName());
        // The list has to be there and empty; a null would not be equal to it.
        EXPECT_EQ(report["warnings"], json::array());
        for (const auto& b : report["boards"])
            EXPECT_TRUE(b["present"].get<bool>()) << b["name"];
    }
}

// Text before every reply's echo on its line (a prompt left over, line
// noise) changes nothing in the report.
TEST(VarenCliStatus, ReadsRepliesWithTextBeforeTheirEcho)
{
    // The first text looks like the module's own prompt, the second like noise. The doubled
    // backslash puts a backslash and x1b into the argument, not the escape byte itself.
    for (const char* garbage : {"garbage:Model372>", "garbage:\\x1b#~noise "}) {
        testsupport::ModsimProcess modsim{{"--board", "kmx", "--fault", garbage}};
        const CliRun run = cli({"--timeout", "2", "status", "--json", modsim.portName()});
        ASSERT_EQ(run.status, 0) << garbage << ": " << run.err;
        const json report = json::parse(run.out);
        EXPECT_EQ(report["family"], "372-KMX") << garbage;
        EXPECT_EQ(report["identifies"], true) << garbage;
        for (const auto& b : report["boards"])
            EXPECT_TRUE(b["present"].get<bool>()) << garbage << ": " << b["name"];
        const json* near = board(report, "Near KMX");
        ASSERT_TRUE(near) << run.out;
        // An exact serial number shows that the data was cut out of the reply at the right place,
        // not just that a reply was recognised.
        EXPECT_EQ((*near)["identity"]["serial_number"], "KMX2104-0017") << garbage;
    }
}

// An optical module that pads its serial number with NUL bytes: the report
// trims them as it trims the vendor's and part number's padding.
TEST(VarenCliStatus, TextFieldsLoseTheirPadding)
{
    testsupport::ModsimProcess modsim{
        {"--board", "kmx", "--profile", VAREN_SOURCE_DIR "/tests/tools/varen-cli/fixtures/sfp-serial-nul-padded.json"}};
    const CliRun run = cli({"status", "--json", "--board", "kmx", modsim.portName()});
    ASSERT_EQ(run.status, 0) << run.err;
    // JSON writes a NUL byte as this escape. Searching the raw output covers all text fields at
    // once, not only the serial number checked below.
    EXPECT_EQ(run.out.find("\\u0000"), std::string::npos) << run.out;
    const json report = json::parse(run.out);
    const json* near = board(report, "Near KMX");
    ASSERT_TRUE(near) << run.out;
    EXPECT_EQ((*near)["optical_modules"][0]["serial_number"], "SN0042");
}

// The far board answers nothing: the near board and its cards are
// reported, the far board's values are missing, and the stack view's
// warning is the report's.
TEST(VarenCliStatus, PagesNoDeviceAnswersAreReportedAsMissing)
{
    testsupport::ModsimProcess modsim{
        {"--board", "kmx", "--profile", VAREN_SOURCE_DIR "/tests/tools/varen-cli/profiles/far-board-absent.json"}};
    const CliRun run = cli({"status", "--json", "--board", "kmx", modsim.portName()});
    // A far board that does not answer is a finding of the report and not an error, so the status
    // is 0.
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = json::parse(run.out);
    const json* near = board(report, "Near KMX");
    const json* far = board(report, "Far KMX");
    // Both boards have to be listed, the absent one too, with its present flag false.
    ASSERT_TRUE(near && far) << run.out;
    EXPECT_TRUE((*near)["present"].get<bool>());
    EXPECT_FALSE((*far)["present"].get<bool>());
    EXPECT_EQ((*near)["identity"]["serial_number"], "KMX2104-0017");
    EXPECT_TRUE((*far)["identity"]["serial_number"].is_null());
    // A rail that was not read has neither a value nor a verdict, so it cannot pass for a good or
    // a bad one.
    for (const auto& rail : (*far)["rails"])
        EXPECT_TRUE(rail["value"].is_null() && rail["verdict"].is_null()) << rail;
    EXPECT_FALSE((*far)["optical_modules"][0]["fitted"].get<bool>());
    EXPECT_TRUE(report["link"]["inbound"]["status"].is_null());
    EXPECT_TRUE(report["link"]["outbound"]["loss_db"].is_null());
    EXPECT_EQ(report["stack"]["code"], "1200330000000000");
    EXPECT_EQ(report["identifies"], false);
    // The stack view, which never gets its far pages, shows its warning and no other.
    const std::vector<std::string> warnings{"Warning: Attached board does not identify as an KMX."};
    // Compares the whole list, so a further warning fails as well as a missing one.
    EXPECT_EQ(report["warnings"], json(warnings));
    // Searched in the printed text and not in the parsed report, so it depends on the single space
    // after the colon. The far card has to be left out altogether, unlike the far board, which
    // stays listed.
    EXPECT_NE(run.out.find("\"name\": \"Near LS2 TL\""), std::string::npos);
    EXPECT_EQ(run.out.find("\"name\": \"Far LS2 TL\""), std::string::npos);
}

// Status 1 is a module that answers but is not of the family asked for, 2 a command line that is
// refused, 3 a port that is not there and 4 a module that does not answer.
TEST(VarenCliStatus, ExitStatusSaysWhatWentWrong)
{
    // The three run at the same time, so each has its own port number.
    testsupport::ModsimProcess kmx{{"--board", "kmx", "--port", "201"}};
    testsupport::ModsimProcess mcx{{"--board", "mcx", "--port", "202"}};
    testsupport::ModsimProcess silent{{"--board", "kmx", "--port", "203", "--fault", "silent"}};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"status", "COM9"}, 3, "COM9 is not a port of this machine (see varen-cli ports)"},
        {{"--timeout", "1", "status", silent.portName()}, 4, "no answer from " + silent.portName() + " to 'z' within 1 s"},
        {{"status", "--board", "wqn2", kmx.portName()}, 1,
         "no 372-WQN2 answers on " + kmx.portName() + ": its status words (i and t) brought no data"},
        {{"status", "--board", "kmx", mcx.portName()}, 1,
         "no 372-KMX answers on " + mcx.portName() + ": the near main board's FPGA status page (42) brought no data"},
        {{"status"}, 2, "status takes COMn"},
        {{"status", kmx.portName(), "COM3"}, 2, "status takes COMn"},
        {{"status", "port"}, 2, "'port' is not a port name"},
        {{"status", "--board", "pbu", kmx.portName()}, 2, "--board is kmx, wqn2 or mcx"},
        {{"--model", "386", "status", kmx.portName()}, 2, "leave out --model 386"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The error text has to begin with the program's prefix, so nothing may be printed before
        // the message.
        EXPECT_EQ(run.err.rfind("varen-cli: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
}

// The port goes away while the board is read (slowly, at 9600 baud).
TEST(VarenCliStatus, APortThatGoesAwayEndsTheReport)
{
    // The slow line stretches the reading of the board, so that the port is lost in the middle of
    // it.
    testsupport::ModsimProcess leaving{{"--board", "kmx", "--line-rate", "9600", "--fault", "vanish:150"}};
    const CliRun run = cli({"--timeout", "1", "status", leaving.portName()});
    // The loss is seen at once: a port gone, not a module that does not answer.
    EXPECT_EQ(run.status, 3) << run.err;
    // Compares the whole error text, so no second message, such as one about a missing answer, may
    // follow.
    EXPECT_EQ(run.err, "varen-cli: " + leaving.portName() + " went away (was it unplugged?)\n");
    // What was read before the loss is not printed as a partial report.
    EXPECT_EQ(run.out, "");
}

TEST(VarenCliStatus, APortInUseIsRefused)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    testsupport::PortHolder holder(modsim.slavePath(), "holder-prog");
    // The holder has to be running first; otherwise the port would be free and the refusal below
    // could not be expected.
    ASSERT_GT(holder.pid(), 0);
    const CliRun run = cli({"status", modsim.portName()});
    EXPECT_EQ(run.status, 3);
    // The message names the program that has the port, as the holder describes itself.
    EXPECT_NE(run.err.find(modsim.portName() + " is in use by " + holder.description()), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(VarenCliStatus, Help)
{
    // The general help has to list the command with its exact summary line; the command's own help
    // is checked for its usage, its options and the version of the JSON layout.
    const CliRun help = cli({"--help"});
    EXPECT_NE(help.out.find("  status   show the board's health as its status pages show it\n"), std::string::npos) << help.out;
    const CliRun own = cli({"status", "--help"});
    EXPECT_EQ(own.status, 0);
    for (const char* word : {"Usage: varen-cli status COMn [--board kmx|wqn2|mcx] [--json]", "--board", "--json", "schema_version 1"})
        EXPECT_NE(own.out.find(word), std::string::npos) << word << " in\n" << own.out;
}

} // namespace
