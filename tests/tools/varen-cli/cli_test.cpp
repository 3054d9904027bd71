// varen-cli end to end: the built program against the module simulator on
// real pseudo-terminals, its standard output, standard error and exit status.

#include "clirun.h"
#include "modsimprocess.h"
#include "portholder.h"
#include "ptypair.h"
#include "tools/varen-cli/boardlocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace clitest;

namespace {

// The grid i2cdump would show for bytes from register first on: the hex part
// of each row, keyed by the row's first register.
std::map<unsigned, std::string> gridRows(unsigned first, const std::vector<unsigned>& bytes)
{
    // Only rows that hold at least one of the bytes get an entry, so the map also tells which rows
    // must be absent.
    std::map<unsigned, std::string> rows;
    for (unsigned i = 0; i < bytes.size(); ++i) {
        const unsigned reg = first + i;
        // Clearing the low hex digit gives the row: register 13 belongs to row 10, and register F8
        // to row F0.
        auto& row = rows[reg & ~0x0Fu];
        // 16 cells of 3 characters make 48. Cells outside the range stay blank, and for a row
        // begun earlier the resize changes nothing.
        row.resize(48, ' ');
        // Two digits, a blank and the terminator fill the four characters, so a value above FF
        // would be cut short.
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
        // For register 13 the column is 3, so characters 9 to 11 of row 10 are replaced.
        row.replace((reg & 0x0F) * 3, 3, cell);
    }
    return rows;
}

// Takes the printed grid apart into the same form as gridRows, so that the two maps compare
// directly. The checks here are EXPECT, since ASSERT cannot be used in a function that returns a
// value.
std::map<unsigned, std::string> shownRows(const std::string& grid)
{
    std::map<unsigned, std::string> rows;
    std::istringstream in(grid);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef");
    while (std::getline(in, line)) {
        // Row label and gap, hex cells, gap and character column: 71 in all. A row that is only
        // partly filled must still be padded to that width.
        EXPECT_EQ(line.size(), 4u + 48u + 3u + 16u) << line;
        // Keeps the hex part alone; of the character column only the width is checked. A label
        // that is not hex makes stoul throw, which fails the test.
        rows[static_cast<unsigned>(std::stoul(line.substr(0, 2), nullptr, 16))] = line.substr(4, 48);
    }
    return rows;
}

// GoogleTest makes a new fixture for each test, so each starts with its own simulator and sees no
// register written by another.
class VarenCli : public ::testing::Test {
protected:
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    // Must stay below modsim: members are initialised in the order of declaration, and this one
    // asks modsim for its name.
    const std::string port = modsim.portName();

    // Gives the data line with its newline still on it. A failed read is recorded but does not
    // stop the calling test, which goes on with whatever was printed.
    std::string raw(const std::string& page, const std::string& reg, const std::string& count)
    {
        const CliRun run = cli({"read", "--raw", port, page, reg, count});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

TEST_F(VarenCli, ReadShowsTheRegistersAsTheRawDataLineHoldsThem)
{
    // Without a range the whole page is expected, 100 hex registers. With a first register alone
    // the read runs to the end of the page: from F8 that leaves 8.
    struct Case {
        std::vector<std::string> range; // after the page
        unsigned first;
        unsigned count;
    } cases[] = {{{}, 0x00, 0x100}, {{"13", "5"}, 0x13, 5}, {{"F8"}, 0xF8, 8}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"read", port, "42"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        const CliRun grid = cli(args);
        ASSERT_EQ(grid.status, 0) << grid.err;
        // Index 1 is just after "read", so the second run asks for the same range and differs only
        // in its output form.
        args.insert(args.begin() + 1, "--raw");
        const CliRun dataLine = cli(args);
        ASSERT_EQ(dataLine.status, 0) << dataLine.err;
        const auto bytes = bytesOf(dataLine.out);
        // Checked before the grids are compared, since a grid and a data line that were both too
        // short would still agree.
        ASSERT_EQ(bytes.size(), c.count) << dataLine.out;
        EXPECT_EQ(shownRows(grid.out), gridRows(c.first, bytes)) << grid.out;
    }
    // The FPGA revision the simulator builds in (page 42 register 02).
    EXPECT_EQ(bytesOf(raw("42", "02", "1")), std::vector<unsigned>{0xB5});
}

TEST_F(VarenCli, WriteStoresWhatReadsBack)
{
    // Values may be given with one digit, two digits or a 0x prefix; they read back as two digits,
    // each followed by a blank.
    struct Case {
        std::vector<std::string> values;
        std::string readBack;
    } cases[] = {{{"5A"}, "5A "}, {{"01", "2", "0x03"}, "01 02 03 "}};
    for (const auto& c : cases) {
        // Several values go to consecutive registers: the second case fills F0, F1 and F2.
        std::vector<std::string> args{"write", port, "39", "F0"};
        args.insert(args.end(), c.values.begin(), c.values.end());
        const CliRun run = cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        // The count is written in decimal, which reads the same in hex only below ten; keep the
        // cases shorter than that.
        EXPECT_EQ(raw("39", "F0", std::to_string(c.values.size())), c.readBack + "\n");
    }
}

TEST_F(VarenCli, SettingsPagesAreWrittenOnlyWhenTold)
{
    // The comparisons below can tell an ignored write from a stored one only while this is not
    // already 03.
    const std::string before = raw("40", "19", "1");
    const CliRun refused = cli({"write", port, "40", "19", "03"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--unlock"), std::string::npos) << refused.err;
    EXPECT_EQ(raw("40", "19", "1"), before);

    // Forced, the write reaches the board, whose lock ignores it.
    EXPECT_EQ(cli({"write", "--force", port, "40", "19", "03"}).status, 0);
    // Status 0 of the forced write therefore means that the module accepted the command, not that
    // the register changed.
    EXPECT_EQ(raw("40", "19", "1"), before);

    // Unlocked around the write, it takes, and the board is locked again.
    const CliRun unlocked = cli({"write", "--unlock", port, "40", "19", "03"});
    EXPECT_EQ(unlocked.status, 0) << unlocked.err;
    EXPECT_EQ(raw("40", "19", "1"), "03 \n");
    // Register 06 of page 43 reads 00 while the board is locked.
    EXPECT_EQ(raw("43", "06", "1"), "00 \n");
}

// The statuses sort failures by where they arise: 1 for a failure the module's answer shows, 2 for
// a command line that is refused, 3 for a port that cannot be used, 4 for a module that stays
// silent.
TEST_F(VarenCli, ExitStatusSaysWhatWentWrong)
{
    testsupport::ModsimProcess silent{{"--board", "kmx", "--port", "202", "--fault", "silent"}};
    // Each message is a fragment looked for anywhere in standard error. In the range case only 16
    // registers are left from F0 on, so a count of 20 runs past FF.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"read", "COM9", "42"}, 3, "COM9 is not a port of this machine (see varen-cli ports)"},
        {{"--timeout", "1", "read", silent.portName(), "42"}, 4, "no answer from " + silent.portName()},
        {{"write", port, "10", "00", "01"}, 1, "COMMAND FAILED"},
        {{"read", port, "10"}, 1, "no device answered at page 10"},
        {{"read", port, "42", "F0", "20"}, 2, "pass register FF"},
        {{"read", port, "80"}, 2, "PAGE '80'"},
        {{"read", port}, 2, "read takes"},
        {{"read", "--bogus", port, "42"}, 2, "bogus"},
        {{"write", port, "39", "00"}, 2, "write takes"},
        {{"frob"}, 2, "'frob' is not a command"},
        {{"--baud", "0", "ports"}, 2, "--baud"},
        {{}, 2, "no command"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // rfind with position 0 matches at the very start only, so this is a prefix test.
        EXPECT_EQ(run.err.rfind("varen-cli: ", 0), 0u) << run.err;
    }
}

TEST_F(VarenCli, APortInUseIsRefused)
{
    testsupport::PortHolder holder(modsim.slavePath(), "holder-prog");
    // Without a running holder the port would be free and the checks below would say nothing about
    // a port in use.
    ASSERT_GT(holder.pid(), 0);
    const CliRun run = cli({"read", port, "42"});
    EXPECT_EQ(run.status, 3);
    // The command's own words only: none of the console's lines from its tries.
    EXPECT_EQ(run.err, "varen-cli: " + port + " is in use by " + holder.description() +
                           "; close it there, or choose another port\n");
    EXPECT_EQ(run.out, "");

    // A busy port stays in the list; only its last field changes, from "free" to the holder.
    const CliRun ports = cli({"ports"});
    EXPECT_NE(ports.out.find(port + "\t" + modsim.slavePath() + "\tmodule simulator\tin use by " +
                             holder.description() + "\n"),
              std::string::npos)
        << ports.out;
}

// The port goes while the command waits for a reply: said at once, status 3.
TEST(VarenCliLine, APortThatGoesAwayIsStatus3)
{
    for (const char* command : {"read", "status"}) {
        SCOPED_TRACE(command);
        // The delay keeps the command waiting long enough to be caught in the act. Each command
        // needs a fresh simulator, as the signal below takes the port away.
        testsupport::ModsimProcess modsim{{"--board", "kmx", "--fault", "delay:3000"}};
        std::vector<std::string> args{"--timeout", "20", command, modsim.portName()};
        if (std::string(command) == "read")
            args.push_back("42");
        Background run(args);
        // The signal may only go out once the command holds the port; sent earlier, the command
        // would find no such port and fail with another message. The pattern excludes newlines so
        // that it matches within one line of the list.
        ASSERT_TRUE(run.waitFor([&] {
            return std::regex_search(cli({"ports"}).out,
                                     std::regex(modsim.portName() + "\t[^\n]*in use by varen-cli"));
        }));
        // Taken before the signal, so the measured time covers the whole reaction. The 10 s bound
        // lies well under the 20 s time-out given to the command.
        const auto vanished = std::chrono::steady_clock::now();
        modsim.signal(SIGUSR1);
        // wait() comes before err() and out() are compared, since the files are complete only when
        // the process has ended.
        EXPECT_EQ(run.wait(), 3) << run.err();
        EXPECT_LT(std::chrono::steady_clock::now() - vanished, std::chrono::seconds(10)) << "not the 20 s time-out";
        EXPECT_EQ(run.err(), "varen-cli: " + modsim.portName() + " went away (was it unplugged?)\n");
        EXPECT_EQ(run.out(), "");
    }
}

// A module of the other family is told at once, with the option that reads it.
TEST(VarenCliLine, AModuleOfTheOtherFamilyIsNamed)
{
    testsupport::ModsimProcess pbu{{"--board", "pbu"}};
    testsupport::ModsimProcess kmx{{"--board", "kmx", "--port", "202"}};
    const std::string asPbu = pbu.portName() + " answers as a 386-PBU (its prompt ";
    const std::string readItAs386 = "), not as a 372-KMX family module: read it with --model 386\n";
    // The message quotes the prompt that was met, and for the same module that depends on the
    // command: read and snapshot save meet diag_mf00>, write and status meet Model386_DEM>.
    const struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"read", pbu.portName(), "42"}, asPbu + "diag_mf00>" + readItAs386},
        {{"write", pbu.portName(), "39", "00", "01"}, asPbu + "Model386_DEM>" + readItAs386},
        {{"status", pbu.portName()}, asPbu + "Model386_DEM>" + readItAs386},
        {{"snapshot", "save", pbu.portName(), "/dev/null"}, asPbu + "diag_mf00>" + readItAs386},
        {{"--model", "386", "read", kmx.portName(), "42"},
         kmx.portName() + " answers as a 372-KMX family module (its prompt Model372>), not as a 386-PBU: leave out "
                          "--model 386 (or give --model 372)\n"},
    };
    for (const auto& c : cases) {
        // Twice the 15 s allowed below, so a command that merely ran into its time-out cannot
        // pass.
        std::vector<std::string> args{"--timeout", "30"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto started = std::chrono::steady_clock::now();
        const CliRun run = cli(args);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "not the 30 s time-out";
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_EQ(run.err, "varen-cli: " + c.message);
    }
}

// Under a file size limit (the script engine's start sizes a memory file)
// no command dies of SIGXFSZ; output that passes the limit is reported.
TEST(VarenCliLine, AFileSizeLimitEndsNoCommand)
{
    // Started before the limit is lowered: child processes inherit it, and the simulator is to run
    // without it.
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    // A whole page shows as a header and 16 rows of 72 characters with their newlines, 1224 bytes,
    // which passes the limit of 1024. The write prints nothing and so succeeds.
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string message; // the end of standard error
    } cases[] = {
        {{"status", modsim.portName()}, 5, "varen-cli: cannot write standard output: File too large\n"},
        {{"read", modsim.portName(), "42"}, 5, "varen-cli: cannot write standard output: File too large\n"},
        {{"monitor", "--duration", "1", modsim.portName()}, 5,
         "varen-cli: cannot write standard output: File too large (the lines before this one are kept)\n"},
        {{"write", modsim.portName(), "39", "F0", "01"}, 0, ""},
    };
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    for (const auto& c : cases) {
        // Only the soft limit drops. The hard limit keeps its value, because an unprivileged
        // process could not raise it again afterwards.
        const rlimit small{1024, limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The limit also holds for the test process during this call, so it is restored before any
        // check can print a report.
        const CliRun run = cli(c.args);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_EQ(run.err, c.message) << ::testing::PrintToString(c.args);
        EXPECT_LE(run.out.size(), 1024u);
    }
}

TEST_F(VarenCli, PortsListsTheSimulator)
{
    const CliRun lines = cli({"ports"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_NE(lines.out.find(port + "\t" + modsim.slavePath() + "\tmodule simulator\tfree\n"), std::string::npos)
        << lines.out;
    const CliRun json = cli({"ports", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The order of JSON members is left open, hence the two patterns; excluding the closing brace
    // keeps both members within one object.
    EXPECT_TRUE(std::regex_search(json.out, std::regex("\"name\": \"" + port + "\"[^}]*\"simulator\": true")) ||
                std::regex_search(json.out, std::regex("\"simulator\": true[^}]*\"name\": \"" + port + "\"")))
        << json.out;
}

// Every reply form the window reads, from a module played on a real
// pseudo-terminal: read shows the same three bytes for each.
TEST(VarenCliProgram, ReadsEveryReplyFormTheWindowReads)
{
    // What the program must send for "read 42 00 3": the count is widened to four digits and the
    // line ends in CR LF.
    const std::string command = "v 42 00 0003\r\n";
    const struct {
        const char* form;
        std::string reply;
    } cases[] = {
        {"blanks", command + "COMMAND SUCCESSFUL\r\n0A 1B FF \rModel372>"},
        {"commas", command + "COMMAND SUCCESSFUL\r\n0A,1B,FF,\rModel372>"},
        {"mixed separators", command + "COMMAND SUCCESSFUL\r\n0A;1B\tFF\rModel372>"},
        {"noise before the echo", "\x1b#~noise " + command + "COMMAND SUCCESSFUL\r\n0A 1B FF \rModel372>"},
        {"a prompt before the echo", "Model372>" + command + "COMMAND SUCCESSFUL\r\n0A 1B FF \rModel372>"},
    };
    for (const auto& c : cases) {
        testsupport::PtyPair module(61);
        std::string received;
        // cli() returns only when the program has ended, so the module's side needs its own
        // thread. It reads the full length of the command first, so no reply leaves before the
        // command has arrived.
        std::thread answer([&] {
            received = module.read(command.size());
            module.write(c.reply);
        });
        const CliRun run = cli({"--timeout", "2", "read", module.portName(), "42", "00", "3"});
        // Joined before received is looked at, as the thread writes it, and before the locals it
        // refers to go away.
        answer.join();
        EXPECT_EQ(received, command) << c.form;
        EXPECT_EQ(run.status, 0) << c.form << ": " << run.err;
        EXPECT_EQ(shownRows(run.out), gridRows(0x00, {0x0A, 0x1B, 0xFF})) << c.form << ": " << run.out;
    }
}

TEST(VarenCliProgram, HelpAndVersion)
{
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"ports", "read", "write", "--baud", "--timeout", "--port-dir"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const CliRun readHelp = cli({"read", "--help"});
    EXPECT_EQ(readHelp.status, 0);
    EXPECT_NE(readHelp.out.find("--raw"), std::string::npos) << readHelp.out;
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the start is fixed, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("varen-cli ", 0), 0u) << version.out;
}

// The unlock code is the one the settings pages write.
TEST(VarenCliProgram, UnlockCodeIsTheSettingsPagesOne)
{
    // A file that cannot be opened gives an empty string, which then fails at the search below.
    // The text needs a name of its own because match keeps iterators into it.
    const std::string page = slurp(VAREN_SOURCE_DIR "/gui/html/372-KMX/scripts/settings/motherboard-settings.js");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match, std::regex("var KMX_UNLOCK_CODE = 0x([0-9A-Fa-f]{2});")));
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), varencli::MainBoardUnlockCode);
}

} // namespace
