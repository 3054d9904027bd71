// varen-cli snapshot and config: data snapshots and stack configuration
// files against the module simulator on real pseudo-terminals, written to
// and read from real files: round trips, the advanced page's checks and
// messages, its questions (on a terminal, with --yes, and without either),
// and saves that fail without leaving a file behind.

#include "clirun.h"
#include "modsimprocess.h"
#include "ptypair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

using namespace clitest;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = VAREN_SOURCE_DIR "/tests/tools/varen-cli/fixtures/";
const std::string Profiles = VAREN_MODSIM_PROFILES "/";

// A folder of its own for each test's files.
class Scratch {
public:
    Scratch()
    {
        const char* root = std::getenv("VAREN_TEST_ROOT");
        char pattern[256];
        std::snprintf(pattern, sizeof pattern, "%s/files.XXXXXX", root ? root : "/tmp");
        dir_ = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir_); }
    std::string operator()(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string dir_;
};

nlohmann::json readJson(const std::string& path) { return nlohmann::json::parse(slurp(path)); }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The registers of a page as the module sends them, upper case.
std::string rawRead(const std::string& port, const std::string& page, const std::string& reg, const std::string& count)
{
    const CliRun run = cli({"read", "--raw", port, page, reg, count});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The pages from 38 to 77 that have a device behind them (a read gives data).
std::vector<unsigned> pagesWithDevice(const std::string& port)
{
    std::vector<unsigned> pages;
    for (unsigned p = 0x38; p <= 0x77; ++p) {
        char page[4];
        std::snprintf(page, sizeof page, "%02X", p);
        if (rawRead(port, page, "00", "1") != "\n")
            pages.push_back(p);
    }
    return pages;
}

// The hex grid `read` shows for a page's register texts.
std::string gridOf(const nlohmann::json& registers)
{
    std::string data;
    for (const auto& r : registers)
        data += (r.is_string() ? r.get<std::string>() : "00") + " ";
    return data;
}

// varen-cli with its standard input on a terminal (a pseudo-terminal whose
// other side has `typed` waiting).
CliRun cliOnTerminal(const std::vector<std::string>& args, const std::string& typed)
{
    testsupport::PtyPair terminal;
    terminal.write(typed);
    return cliWithInput(args, terminal.slavePath(), O_RDWR | O_NOCTTY);
}

const std::string ChecksumQuestion =
    "This configuration file has been manually updated. Are you sure you want to proceed?";

// A configuration file with one digit of its data changed (still a lower-case hex digit).
nlohmann::json withChangedDigit(nlohmann::json file, std::size_t at)
{
    std::string data = file.at("data");
    data[at] = data[at] == '0' ? '1' : '0';
    file["data"] = data;
    return file;
}

TEST(VarenCliSnapshot, SavedSnapshotHoldsEveryPageAndLoadsBack)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    Scratch files;
    const std::string path = files("snapshot.json");
    const CliRun save = cli({"snapshot", "save", modsim.portName(), path});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, "");
    EXPECT_EQ(files.names(), std::vector<std::string>{"snapshot.json"}) << "no temporary file left";

    const std::string text = slurp(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0) << "one line";
    const auto file = nlohmann::json::parse(text);
    // Members in the page's order.
    EXPECT_LT(text.find("\"software\""), text.find("\"timeOfSnapshot\""));
    EXPECT_LT(text.find("\"timeOfSnapshot\""), text.find("\"fileType\""));
    EXPECT_LT(text.find("\"fileType\""), text.find("\"I2CData\""));
    EXPECT_EQ(file.at("software"), "A2");
    EXPECT_EQ(file.at("fileType"), "Data Snapshot: KMX");
    EXPECT_TRUE(std::regex_match(
        file.at("timeOfSnapshot").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    const auto& pages = file.at("I2CData").at("local").at(0);
    ASSERT_EQ(pages.size(), 128u);
    std::vector<unsigned> stored;
    for (unsigned p = 0; p < 128; ++p)
        if (pages.at(p).is_array())
            stored.push_back(p);
    EXPECT_EQ(stored, pagesWithDevice(modsim.portName()));
    // A settings page as the module holds it.
    EXPECT_EQ(gridOf(pages.at(0x40)) + "\n", rawRead(modsim.portName(), "40", "00", "100"));

    const CliRun load = cli({"snapshot", "load", path, "40"});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out.substr(0, load.out.find("\nPage: 40\n")),
        "Name: " + path + "\nType: Data Snapshot: KMX\nDate Taken: " + file.at("timeOfSnapshot").get<std::string>() +
            "\nGUI Revision: A2\n");
    const CliRun live = cli({"read", modsim.portName(), "40"});
    EXPECT_EQ(load.out.substr(load.out.find("\nPage: 40\n") + 10), live.out);

    // A page the snapshot does not hold.
    const CliRun absent = cli({"snapshot", "load", path, "10"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "varen-cli: " + path + ": page 10: Data not available in log file\n");
}

TEST(VarenCliSnapshot, APageWithoutReplyIsSkipped)
{
    // Every 9th reply is lost: those pages stay out of the file, the rest is written.
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--fault", "drop:9"}};
    Scratch files;
    const CliRun save = cli({"--timeout", "0.3", "snapshot", "save", modsim.portName(), files("s.json")});
    ASSERT_EQ(save.status, 0) << save.err;
    const auto file = readJson(files("s.json"));
    const auto& pages = file.at("I2CData").at("local").at(0);
    std::string skipped;
    for (unsigned p = 0x38; p <= 0x77; ++p) {
        char line[64];
        std::snprintf(line, sizeof line, "varen-cli: COMMAND TIMED OUT: 'v %02X 00 100' (skipped)\n", p);
        if (save.err.find(line) != std::string::npos) {
            skipped += line;
            EXPECT_TRUE(pages.at(p).is_null()) << p;
        }
    }
    EXPECT_EQ(skipped, save.err);
    EXPECT_EQ(std::count(skipped.begin(), skipped.end(), '\n'), 7);
}

TEST(VarenCliSnapshot, RefusedFilesSayWhyAndShowNothing)
{
    testsupport::ModsimProcess wqn2{{"--board", "wqn2"}};
    Scratch files;
    // A real 372-WQN2 snapshot.
    const CliRun saved = cli({"snapshot", "save", "--board", "wqn2", wqn2.portName(), files("wqn2.json")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const auto wqnFile = readJson(files("wqn2.json"));
    EXPECT_EQ(wqnFile.at("fileType"), "Data Snapshot: WQN2");
    EXPECT_TRUE(wqnFile.at("I2CData").at("local").at(0).at(0x57).is_array());
    const CliRun wqnLoad = cli({"snapshot", "load", "--board", "wqn2", files("wqn2.json"), "57"});
    EXPECT_EQ(wqnLoad.status, 0) << wqnLoad.err;
    EXPECT_NE(wqnLoad.out.find("Type: Data Snapshot: WQN2\n"), std::string::npos) << wqnLoad.out;

    auto kmxFile = wqnFile;
    kmxFile["fileType"] = "Data Snapshot: KMX";
    writeText(files("kmx.json"), kmxFile.dump());
    auto tooMany = kmxFile;
    tooMany["I2CData"]["local"][0].push_back(nullptr);
    writeText(files("129.json"), tooMany.dump());
    auto tooLong = kmxFile;
    tooLong["I2CData"]["remote"][1][5] = std::vector<std::string>(257, "00");
    writeText(files("257.json"), tooLong.dump());
    writeText(files("broken.json"), "{ \"software\": \"A2\", ");
    writeText(files("empty.json"), "");
    writeText(files("garbage.json"), std::string("\xF0\x0F\x00\xFF{[", 6));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"snapshot", "load", files("wqn2.json")}, files("wqn2.json") + ": Snapshot is not for an KMX system"},
        {{"snapshot", "load", "--board", "wqn2", files("kmx.json")},
            files("kmx.json") + ": Snapshot is not for an WQN system"},
        {{"snapshot", "load", files("129.json"), "42"},
            files("129.json") + ": memory space '0' has too many entries: 129"},
        {{"snapshot", "load", files("257.json")},
            files("257.json") + ": i2cdata.remote[1][5] has too many register entries: 257"},
        {{"snapshot", "load", files("broken.json")}, files("broken.json") + ": JSON.parse: Parse error"},
        {{"snapshot", "load", files("garbage.json")}, files("garbage.json") + ": JSON.parse: Parse error"},
        {{"snapshot", "load", files("empty.json")}, files("empty.json") + ": No file selected // File was empty"},
        {{"snapshot", "load", files("none.json")}, files("none.json") + ": No such file or directory"},
        {{"snapshot", "load", files("")}, files("") + ": Is a directory"},
        {{"snapshot", "load", "/dev/zero"},
            "/dev/zero: larger than 64 MiB, which no snapshot or stack configuration is"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 5) << ::testing::PrintToString(c.args) << ": " << run.err;
        EXPECT_EQ(run.err, "varen-cli: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(cli({"snapshot", "load", files("kmx.json"), "57"}).status, 0);
}

// Files whose JSON would overflow the script engine's parser (it keeps the
// elements of the arrays it is in on a stack of its own) are refused before
// any parse, and before a load opens its port; a real snapshot still loads.
TEST(VarenCliFiles, FilesBeyondTheParsersLimitsAreRefusedFirst)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    Scratch files;
    ASSERT_EQ(cli({"snapshot", "save", modsim.portName(), files("snapshot.json")}).status, 0);
    auto snapshot = readJson(files("snapshot.json"));
    const std::string elements = "more than 131072 array elements (counting those of the arrays around them), "
                                 "which no snapshot or stack configuration has";
    // An array of n zeros.
    const auto zeros = [](int n, const std::string& last) {
        std::string text = "[";
        for (int i = 0; i < n; ++i)
            text += "0,";
        return text + last + "]";
    };
    // 700,000 elements in a member no page reads, on the file's second line.
    std::string wide = snapshot.dump();
    wide.insert(1, "\n\"padding\": " + zeros(700000, "0") + ",");
    writeText(files("wide.json"), wide);
    // Two arrays, one inside the other, that only together pass the limit.
    writeText(files("nested.json"), "{\"a\": " + zeros(70000, zeros(70000, "0")) + "}");
    writeText(files("deep.json"), "{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}");

    const struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {"wide.json", "line 2: " + elements},
        {"nested.json", "line 1: " + elements},
        {"deep.json", "line 1: nested more than 64 deep, which no snapshot or stack configuration is"},
    };
    for (const auto& c : cases) {
        for (const auto& args : {std::vector<std::string>{"snapshot", "load", files(c.file), "40"},
                                 // COM9 is no port: the file is refused before that is found.
                                 std::vector<std::string>{"config", "load", "--yes", "COM9", files(c.file)}}) {
            const CliRun run = cli(args);
            EXPECT_EQ(run.status, 5) << ::testing::PrintToString(args) << ": " << run.err;
            EXPECT_EQ(run.err, "varen-cli: " + files(c.file) + ": " + c.message + "\n");
            EXPECT_EQ(run.out, "");
        }
    }
    // A snapshot as large as they come: every page of every memory space of both boards.
    const auto page = snapshot.at("I2CData").at("local").at(0).at(0x40);
    for (const char* module : {"local", "remote"})
        for (auto& space : snapshot["I2CData"][module])
            for (auto& p : space)
                p = page;
    writeText(files("full.json"), snapshot.dump(1));
    const CliRun full = cli({"snapshot", "load", files("full.json"), "10"});
    EXPECT_EQ(full.status, 0) << full.err;
}

// What the file says is shown as text: its control characters escaped (none
// moves the cursor, sets the title or clears the screen); register texts that
// are not two hex digits are named, not shown as 00.
TEST(VarenCliFiles, ASnapshotsTextsAreShownEscaped)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    Scratch files;
    ASSERT_EQ(cli({"snapshot", "save", modsim.portName(), files("snapshot.json")}).status, 0);
    auto snapshot = readJson(files("snapshot.json"));
    snapshot["software"] = "A2\x1b]0;title\x07\x1b[2J\r\n\u009b31m\\x";
    writeText(files("texts.json"), snapshot.dump());
    const CliRun texts = cli({"snapshot", "load", files("texts.json")});
    EXPECT_EQ(texts.status, 0) << texts.err;
    EXPECT_NE(texts.out.find("\nGUI Revision: A2\\x1b]0;title\\x07\\x1b[2J\\r\\n\\u009b31m\\\\x\n"), std::string::npos)
        << texts.out;

    snapshot["I2CData"]["local"][0][0x40][5] = "zz";
    snapshot["I2CData"]["local"][0][0x40][7] = 12;
    snapshot["I2CData"]["local"][0][0x40][9] = "0\x1b";
    snapshot["I2CData"]["local"][0][0x40][0x0A] = nullptr;
    writeText(files("registers.json"), snapshot.dump());
    const CliRun registers = cli({"snapshot", "load", files("registers.json"), "40"});
    EXPECT_EQ(registers.status, 5);
    EXPECT_EQ(registers.err, "varen-cli: " + files("registers.json") +
                                 ": page 40: registers that are not two hex digits: 05 ('zz'), 07 (12), 09 ('0\\x1b')\n");
    EXPECT_EQ(registers.out.find("Page: 40"), std::string::npos) << registers.out;
    // Another page of the same file shows as it is.
    EXPECT_EQ(cli({"snapshot", "load", files("registers.json"), "42"}).status, 0);
}

TEST(VarenCliSnapshot, AFailedSaveLeavesWhatWasThere)
{
    testsupport::ModsimProcess silent{{"--board", "kmx", "--fault", "silent"}};
    Scratch files;
    writeText(files("kept.json"), "the file as it was");
    const CliRun run = cli({"--timeout", "0.2", "config", "save", silent.portName(), files("kept.json")});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(
        run.err.find("varen-cli: no answer from " + silent.portName() + " to any of its 22 reads"), std::string::npos)
        << run.err;
    EXPECT_EQ(slurp(files("kept.json")), "the file as it was");
    EXPECT_EQ(files.names(), std::vector<std::string>{"kept.json"});

    // A disk that fills up (a file size limit): the save fails and the file stays as it was.
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--port", "202"}};
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{16384, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const CliRun full = cli({"snapshot", "save", modsim.portName(), files("kept.json")});
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(full.status, 5);
    EXPECT_EQ(full.err.rfind("varen-cli: Unable to save register data at '" + files("kept.json") + "': ", 0), 0u)
        << full.err;
    EXPECT_EQ(slurp(files("kept.json")), "the file as it was");
    EXPECT_EQ(files.names(), std::vector<std::string>{"kept.json"});

    const CliRun nowhere = cli({"snapshot", "save", silent.portName(), files("no/such/folder.json")});
    EXPECT_EQ(nowhere.status, 5);
    EXPECT_EQ(nowhere.err,
        "varen-cli: Unable to save register data at '" + files("no/such/folder.json") +
            "': No such file or directory\n");
}

// The built-in stack (an NP, a WTL and two TLs on each board) saved, and
// loaded into a stack with other settings: saved again there it gives the
// same data, so every setting of the file reached the boards.
TEST(VarenCliConfig, LoadWritesWhatTheFileHolds)
{
    testsupport::ModsimProcess source{{"--board", "kmx"}};
    testsupport::ModsimProcess target{
        {"--board", "kmx", "--port", "202", "--profile", Fixtures + "kmx-other-settings.json"}};
    Scratch files;
    const CliRun save = cli({"config", "save", source.portName(), files("stack.json")});
    ASSERT_EQ(save.status, 0) << save.err;
    const auto file = readJson(files("stack.json"));
    EXPECT_EQ(file.at("fileType"), "Stack Configuration");
    const std::string data = file.at("data");
    EXPECT_EQ(data.substr(0, 16), "1200330012003300");
    EXPECT_EQ(data.size(), 16u + 142 + 60 + 60 + 100 + 100 + 4);

    ASSERT_EQ(cli({"config", "save", target.portName(), files("before.json")}).status, 0);
    ASSERT_NE(readJson(files("before.json")).at("data"), data);

    const CliRun load = cli({"config", "load", target.portName(), files("stack.json")});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, "");
    ASSERT_EQ(cli({"config", "save", target.portName(), files("after.json")}).status, 0);
    EXPECT_EQ(readJson(files("after.json")).at("data"), data);
    // The NP's settings page took the near configuration bytes; the boards are locked again.
    std::string npConfig;
    for (std::size_t i = 158; i < 164; i += 2)
        npConfig += std::string{char(std::toupper(data[i])), char(std::toupper(data[i + 1]))} + " ";
    EXPECT_EQ(rawRead(target.portName(), "4B", "02", "3"), npConfig + "\n");
    EXPECT_EQ(rawRead(target.portName(), "43", "06", "1"), "00 \n");
    EXPECT_EQ(rawRead(target.portName(), "4B", "06", "1"), "00 \n");
}

TEST(VarenCliConfig, QuestionsAreAskedBeforeAnythingIsWritten)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", Fixtures + "kmx-no-cards.json"}};
    Scratch files;
    ASSERT_EQ(cli({"config", "save", modsim.portName(), files("stack.json")}).status, 0);
    const auto file = readJson(files("stack.json"));
    ASSERT_EQ(file.at("data").get<std::string>().size(), 16u + 142 + 4);
    // Digits 30 and 32 are the high digits of page 40 registers 07 and 08.
    const auto changed = withChangedDigit(file, 30);
    writeText(files("changed.json"), changed.dump());
    const auto changedAgain = withChangedDigit(file, 32);
    writeText(files("changed-again.json"), changedAgain.dump());
    const std::string before = rawRead(modsim.portName(), "40", "07", "2");

    const CliRun refused = cli({"config", "load", modsim.portName(), files("changed.json")});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(refused.err, "varen-cli: " + ChecksumQuestion + " (add --yes to go on)\n");
    const CliRun declined = cliOnTerminal({"config", "load", modsim.portName(), files("changed.json")}, "n\n");
    EXPECT_EQ(declined.status, 5);
    EXPECT_EQ(declined.err,
        ChecksumQuestion + " [y/N] varen-cli: answered no: nothing written to " + modsim.portName() + "\n");
    EXPECT_EQ(rawRead(modsim.portName(), "40", "07", "2"), before);

    // Answered yes on the terminal, and with --yes: the registers hold the file's bytes.
    const auto registers = [](const nlohmann::json& f) {
        const std::string digits = f.at("data").get<std::string>().substr(30, 4);
        std::string text;
        for (std::size_t i = 0; i < digits.size(); i += 2)
            text += std::string{char(std::toupper(digits[i])), char(std::toupper(digits[i + 1]))} + " ";
        return text + "\n";
    };
    ASSERT_NE(registers(changed), before);
    const CliRun typedYes = cliOnTerminal({"config", "load", modsim.portName(), files("changed.json")}, "y\n");
    EXPECT_EQ(typedYes.status, 0) << typedYes.err;
    EXPECT_EQ(rawRead(modsim.portName(), "40", "07", "2"), registers(changed));
    const CliRun yes = cli({"config", "load", "--yes", modsim.portName(), files("changed-again.json")});
    ASSERT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(yes.err, "");
    EXPECT_EQ(rawRead(modsim.portName(), "40", "07", "2"), registers(changedAgain));

    // A file of the built-in stack on this one: the cards it names are missing.
    testsupport::ModsimProcess full{{"--board", "kmx", "--port", "202"}};
    ASSERT_EQ(cli({"config", "save", full.portName(), files("full.json")}).status, 0);
    const CliRun discrepancies = cli({"config", "load", modsim.portName(), files("full.json")});
    EXPECT_EQ(discrepancies.status, 5);
    EXPECT_EQ(discrepancies.err.rfind("varen-cli: Discrepancies detected!\nNear MS1 board is not present - MS1 will "
                                      "not be configured\nNear MS2 board is not present",
                  0),
        0u)
        << discrepancies.err;
    EXPECT_NE(discrepancies.err.find("Far LS2 board is not present - LS2 will not be configured\nDo you want to "
                                     "continue? (add --yes to go on)\n"),
        std::string::npos)
        << discrepancies.err;
}

// A main board of hardware revision 5 has no TTL: a file with a TTL channel
// asks, and with --yes the channel is written as RS-485 ("30").
TEST(VarenCliConfig, TtlChannelsTheBoardCannotHaveAreAsked)
{
    Scratch files;
    auto profile = readJson(Fixtures + "kmx-no-cards.json");
    profile["pages"]["42"] = {{"05", "04"}};
    writeText(files("revision5.json"), profile.dump());
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", files("revision5.json")}};
    ASSERT_EQ(cli({"write", "--unlock", modsim.portName(), "40", "10", "41"}).status, 0);
    ASSERT_EQ(cli({"config", "save", modsim.portName(), files("ttl.json")}).status, 0);

    const CliRun refused = cli({"config", "load", modsim.portName(), files("ttl.json")});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(refused.err,
        "varen-cli: One or more cards in your hardware assembly are incompatible with TTL:\nKMX\n"
        "Incompatible hardware will be reconfigured as RS-485. Do you want to continue? (add --yes "
        "to go on)\n");
    EXPECT_EQ(rawRead(modsim.portName(), "40", "10", "1"), "41 \n");
    const CliRun yes = cli({"config", "load", "--yes", modsim.portName(), files("ttl.json")});
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(rawRead(modsim.portName(), "40", "10", "1"), "30 \n");
}

// Commands without reply are skipped and reported at the end; the rest are sent.
TEST(VarenCliConfig, CommandsWithoutReplyAreReported)
{
    Scratch files;
    {
        testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", Fixtures + "kmx-no-cards.json"}};
        ASSERT_EQ(cli({"config", "save", modsim.portName(), files("stack.json")}).status, 0);
    }
    testsupport::ModsimProcess lossy{
        {"--board", "kmx", "--profile", Fixtures + "kmx-no-cards.json", "--fault", "drop:2"}};
    const CliRun run = cli({"--timeout", "0.3", "config", "load", lossy.portName(), files("stack.json")});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::regex timedOut("varen-cli: Command '[wx] [^']+' timed out\n");
    const auto count =
        std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), timedOut), std::sregex_iterator());
    EXPECT_GE(count, 2) << run.err;
    EXPECT_NE(run.err.find("varen-cli: " + std::to_string(count) +
                  " of the 5 commands went without a reply or failed; the others were sent\n"),
        std::string::npos)
        << run.err;
}

TEST(VarenCliConfig, RefusedFilesSayWhy)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", Fixtures + "kmx-no-cards.json"}};
    Scratch files;
    ASSERT_EQ(cli({"config", "save", modsim.portName(), files("stack.json")}).status, 0);
    auto file = readJson(files("stack.json"));
    auto upper = file;
    upper["data"] = std::regex_replace(file.at("data").get<std::string>(), std::regex("a"), "A");
    ASSERT_NE(upper["data"], file["data"]) << "the data holds an a";
    writeText(files("upper.json"), upper.dump());
    auto halves = file;
    halves["data"] = "1000000000000000" + file.at("data").get<std::string>().substr(16);
    writeText(files("halves.json"), halves.dump());
    writeText(files("broken.json"), "{ \"data\": ");
    ASSERT_EQ(cli({"snapshot", "save", modsim.portName(), files("snapshot.json")}).status, 0);

    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {"upper.json", ": invalid character A found"},
        {"halves.json", ": stack data in file has been changed - console no longer matches remote"},
        {"broken.json", ": JSON.parse: Parse error"},
        {"snapshot.json", ": No valid data found"},
        {"none.json", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli({"config", "load", "--yes", modsim.portName(), files(c.file)});
        EXPECT_EQ(run.status, 5) << c.file << ": " << run.err;
        EXPECT_EQ(run.err, "varen-cli: " + files(c.file) + c.message + "\n");
    }
    const CliRun asSnapshot = cli({"snapshot", "load", files("stack.json")});
    EXPECT_EQ(asSnapshot.status, 5);
    EXPECT_EQ(asSnapshot.err, "varen-cli: " + files("stack.json") + ": No valid data found\n");
}

TEST(VarenCliConfig, CardsThatDifferAreNotSavedUnlessAnswered)
{
    // The near board has a WTL in MS2, the far one none.
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--profile", Profiles + "card-differs.json"}};
    Scratch files;
    const CliRun refused = cli({"config", "save", modsim.portName(), files("stack.json")});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(refused.err,
        "varen-cli: Cards on stack do not match: MS2.\nDo you want to proceed? Their settings will "
        "not be saved. (add --yes to go on)\n");
    EXPECT_EQ(files.names(), std::vector<std::string>{});

    const CliRun yes = cli({"config", "save", "--yes", modsim.portName(), files("stack.json")});
    ASSERT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(readJson(files("stack.json")).at("data").get<std::string>().substr(0, 16), "1000330010003300");
}

} // namespace
