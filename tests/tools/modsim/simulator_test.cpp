// varen-modsim end to end, over the real pseudo-terminal it offers.

#include "faultplan.h"
#include "lineclient.h"
#include "modsimprocess.h"
#include "portholder.h"
#include "profile.h"
#include "ptypair.h"
#include "waitfor.h"

#include "channels/portdirectory.h"
#include "channels/ttyline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace modsimtest;

namespace {

// The count is hexadecimal: 0100 asks for 256 registers, the whole page.
const std::string kWholePage = "v 42 00 0100\r\n";
// Meant for regex_match, so nothing may come before the echo or after the prompt. Group 1 captures
// 256 values of three characters each, 768 in all.
const std::regex kWholePageReply("v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n((?:[0-9A-F]{2} ){256})\rModel372>");

// The default of 201 is the number the simulator offers when it is started without --port.
std::string entry(int port = 201) { return portDirectory() + "/COM" + std::to_string(port); }

// Gives the link's own target without following it further. A missing entry, or one that is not a
// link, gives an empty string, so comparisons with a real path simply fail.
std::string linkTarget(const std::string& path)
{
    char buf[4096];
    // readlink does not terminate the buffer, so the string has to be built from the returned
    // length.
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat looks at the link itself. With stat, a link left dangling after its pty closed would
    // count as removed.
    return ::lstat(path.c_str(), &st) == 0;
}

// A process ended by a signal has no exit status and so does not count as clean.
bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(modsimProcess, AnswersAWholePageWithTheExactLayout)
{
    testsupport::ModsimProcess sim({"--board", "kmx"});
    EXPECT_EQ(sim.portName(), "COM201");
    EXPECT_EQ(linkTarget(entry()), sim.slavePath());

    LineClient line(entry());
    std::string reply = line.ask(kWholePage);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(reply, m, kWholePageReply)) << reply;

    // The 256 values are the page's registers (counters may have moved on).
    modsim::Profile profile = modsim::Profile::builtIn(modsim::Board::Kmx);
    const modsim::Page& page = profile.pages().at({0, 0x42});
    std::string values = m[1];
    // Each value takes three characters, so register 12 starts at offset 54. The comparison stops
    // there and leaves the registers from 13 up alone.
    for (unsigned reg = 0; reg < 0x13; ++reg)
        EXPECT_EQ(values.substr(reg * 3, 3), modsim::Hex::byte(page[reg]) + " ") << reg;
}

// The parameter is the signal to stop with; each one runs as a test of its own.
class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, RemovesItsEntryAndExitsCleanly)
{
    testsupport::ModsimProcess sim({"--board", "wqn2", "--port", "12"});
    ASSERT_EQ(linkTarget(entry(12)), sim.slavePath());
    sim.signal(GetParam());
    // Waited for, not stopped: once its handler has run the simulator has put
    // the default action back, and a SIGTERM while it exits would kill it.
    EXPECT_TRUE(exitedCleanly(sim.wait(GetParam())));
    // Checked only after the process has ended, so there is no race with its removal of the entry.
    EXPECT_FALSE(exists(entry(12)));
}

INSTANTIATE_TEST_SUITE_P(modsim, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

TEST(modsimProcess, OffersThePortInTheGivenDirectory)
{
    std::string dir = std::string(std::getenv("VAREN_TEST_ROOT")) + "/other/ports";
    // The test does not make this directory itself; the simulator is expected to create it, with
    // access for the owner alone.
    testsupport::ModsimProcess sim({"--board", "pbu", "--port", "7", "--port-dir", dir});
    EXPECT_EQ(sim.portName(), "COM7");
    EXPECT_EQ(linkTarget(dir + "/COM7"), sim.slavePath());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    LineClient line(dir + "/COM7");
    EXPECT_EQ(line.ask("v 42 14 0001\r\n"), "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n86 \rdiag_mf00>");
    // On this board the prompt depends on the outcome: a failed command ends in a different prompt
    // from the successful one above.
    EXPECT_EQ(line.ask("q\r\n"), "q\r\nCOMMAND FAILED\r\n\rModel386_DEM>");
}

// A simulator killed outright leaves its entry behind. The next one on that
// number takes such an entry over, also when the pty it leads to is alive
// again (a free pty number is given again at once, to this simulator or to
// any other program), but not the entry of a live offer.
TEST(modsimProcess, TakesOverOnlyEntriesLeftBehind)
{
    testsupport::PtyPair other;
    struct Case {
        const char* what;
        std::function<void()> makeEntry;
        bool takenOver;
    };
    const Case cases[] = {
        {"left by a killed simulator",
         [] {
             testsupport::ModsimProcess first({"--board", "kmx", "--port", "8"});
             // It has answered on its line, as a real one would have.
             ASSERT_EQ(LineClient(entry(8)).ask("v 42 14 0001\r\n").substr(0, 34),
                       "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n");
             first.signal(SIGKILL);
             first.stop();
         },
         true},
        {"dangling", [] { ASSERT_EQ(::symlink("/dev/pts/999999", entry(8).c_str()), 0); }, true},
        {"older than the pty it leads to",
         [&] {
             ASSERT_EQ(::symlink(other.slavePath().c_str(), entry(8).c_str()), 0);
             const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, entry(8).c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
         },
         true},
        {"offered by a live program", [&] { ASSERT_EQ(::symlink(other.slavePath().c_str(), entry(8).c_str()), 0); },
         false},
    };
    for (const auto& c : cases) {
        c.makeEntry();
        const std::string before = linkTarget(entry(8));
        if (c.takenOver) {
            testsupport::ModsimProcess sim({"--board", "kmx", "--port", "8"});
            EXPECT_EQ(linkTarget(entry(8)), sim.slavePath()) << c.what;
            LineClient line(entry(8));
            EXPECT_EQ(line.ask("v 42 14 0001\r\n").substr(0, 34), "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n")
                << c.what;
        } else {
            RunResult r = runToEnd({"--board", "kmx", "--port", "8"}, 3000ms);
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << c.what;
            EXPECT_NE(r.output.find("is taken"), std::string::npos) << r.output;
            EXPECT_EQ(linkTarget(entry(8)), before) << c.what;
        }
        ::unlink(entry(8).c_str());
    }
}

// Whether the tty is in exclusive mode (looked at through a descriptor of
// its own, closed again).
bool exclusive(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int on = 0;
    const bool is = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
    if (fd >= 0)
        ::close(fd);
    return is;
}

// A client killed while it holds the port (exclusive mode set, with the
// program's lock or without) leaves it free, as a real tty is after its last
// close; while the client lives it keeps its port.
TEST(modsimProcess, FreesThePortWhenItsClientIsKilled)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--port", "9"});
    for (const auto hold : {testsupport::PortHolder::Hold::Lock, testsupport::PortHolder::Hold::ExclusiveOnly}) {
        const char* what = hold == testsupport::PortHolder::Hold::Lock ? "locked" : "exclusive only";
        testsupport::PortHolder holder(sim.slavePath(), "holder", hold);
        ASSERT_GT(holder.pid(), 0) << what;
        boost::system::error_code ec;
        EXPECT_EQ(tdi::TtyLine::open(sim.portName(), ec), -1) << what;
        EXPECT_EQ(ec, boost::system::errc::device_or_resource_busy) << what << ": " << ec.message();
        EXPECT_TRUE(exclusive(sim.slavePath())) << what;

        ::kill(holder.pid(), SIGKILL);
        holder.release();
        EXPECT_TRUE(testsupport::waitFor([&] { return !exclusive(sim.slavePath()); }))
            << what << ": the port stayed in exclusive mode";
        const int fd = tdi::TtyLine::open(sim.portName(), ec);
        ASSERT_GE(fd, 0) << what << ": " << ec.message();
        tdi::TtyLine::release(fd);
        ::close(fd);
        LineClient line(entry(9));
        EXPECT_EQ(line.ask("v 42 14 0001\r\n").substr(0, 34), "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n") << what;
    }
}

// Bytes of events the simulator has not taken in from its watch of the
// slave's opens and closes (its inotify descriptor, looked at through a copy
// of our own); -1 when that cannot be told.
int watchEventsWaiting(int pid)
{
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return -1;
    int waiting = -1;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error).string() != "anon_inode:inotify")
            continue;
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, process, std::stoi(fd.path().filename()), 0));
        if (copy >= 0 && ::ioctl(copy, FIONREAD, &waiting) != 0)
            waiting = -1;
        if (copy >= 0)
            ::close(copy);
        break;
    }
    ::close(process);
    return waiting;
}

// Opens and closes that come together, before the simulator takes them in
// (it is stopped here), leave the port free as well once their last client
// has gone: the watch merges a close (or an open) that comes right after
// another, so counting its events does not tell.
TEST(modsimProcess, FreesThePortAfterClosesThatCameTogether)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--port", "9"});
    testsupport::PortHolder holder(sim.slavePath(), "holder", testsupport::PortHolder::Hold::ExclusiveOnly);
    ASSERT_GT(holder.pid(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return watchEventsWaiting(sim.pid()) == 0; }))
        << "the simulator did not take in the holder's open";
    sim.signal(SIGSTOP);
    EXPECT_TRUE(exclusive(sim.slavePath())); // an open and a close of its own
    ::kill(holder.pid(), SIGKILL);           // and the holder's close right after, the mode left set
    holder.release();
    sim.signal(SIGCONT);
    EXPECT_TRUE(testsupport::waitFor([&] { return !exclusive(sim.slavePath()); }))
        << "the port stayed in exclusive mode";
    LineClient line(entry(9));
    EXPECT_EQ(line.ask("v 42 14 0001\r\n").substr(0, 34), "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n");
}

TEST(modsimProcess, RefusesBadStartsWithAMessage)
{
    std::string root = std::getenv("VAREN_TEST_ROOT");
    std::ofstream(root + "/broken.json") << R"({"pages": {"42": "00 11"}})";
    // The target exists but is no pty, so the entry must be neither taken over nor removed.
    ASSERT_EQ(::symlink("/dev/null", entry(9).c_str()), 0); // someone else's entry
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--board", "abc"}, "unknown board 'abc'"},
        {{"--board", "kmx", "--fault", "drop:x"}, "drop:x"},
        {{"--board", "kmx", "--profile", root + "/missing.json"}, "missing.json: cannot open the file"},
        {{"--board", "kmx", "--profile", root + "/broken.json"}, "broken.json: page 42: wrong length"},
        {{"--board", "kmx", "--port", "9"}, "is taken"},
    };
    for (const Case& c : cases) {
        RunResult r = runToEnd(c.args);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // The refusal must not have touched the entry.
    EXPECT_EQ(linkTarget(entry(9)), "/dev/null");
}

// Without VAREN_PORT_DIR and XDG_RUNTIME_DIR the simulator offers its port
// in the folder the program looks in, the same one on every start; when
// that shared folder is someone else's, it refuses as the program does.
TEST(modsimProcess, SharesTheProgramsFallbackPortDirectory)
{
    const std::string tmp = std::string(std::getenv("VAREN_TEST_ROOT")) + "/tmp";
    // Fails if the folder already exists, so the later listings hold nothing but what the
    // simulator made.
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    ::unsetenv("VAREN_PORT_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("VAREN_TMP_DIR", tmp.c_str(), 1);
    // The user id is part of the name, which gives each user a separate folder under a shared
    // temporary directory.
    const std::string base = tmp + "/varen-diagnostics-" + std::to_string(::getuid());
    auto contents = [&tmp] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tmp))
            names.push_back(e.path().string());
        // Directory iteration has no fixed order; sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    };

    // The first start creates the folders and the second must accept and reuse them. Each
    // simulator ends with its turn of the loop, so COM5 is gone before the contents are listed.
    for (int start = 0; start < 2; ++start) {
        testsupport::ModsimProcess sim({"--board", "kmx", "--port", "5"});
        EXPECT_EQ(tdi::PortDirectory::path(), base + "/ports");
        EXPECT_EQ(linkTarget(tdi::PortDirectory::path() + "/COM5"), sim.slavePath());
        EXPECT_EQ(tdi::PortDirectory::devicePath(5), base + "/ports/COM5");
    }
    EXPECT_EQ(contents(), (std::vector<std::string>{base, base + "/ports"}));

    // The owner stays the same; opening the mode to everyone is enough to make the folder count as
    // not private.
    ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
    RunResult r = runToEnd({"--board", "kmx", "--port", "5"}, 3000ms);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << r.output;
    EXPECT_NE(r.output.find(base + " is not a private folder"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("set VAREN_PORT_DIR"), std::string::npos) << r.output;
    EXPECT_EQ(contents(), (std::vector<std::string>{base, base + "/ports"})) << "nothing made in its place";
}

TEST(modsimProcess, SurvivesGarbageInput)
{
    testsupport::ModsimProcess sim({"--board", "kmx"});
    LineClient line(entry());
    std::string junk;
    // As 131 is odd, the values run through all 256 bytes before repeating: 7, 138, 13 and so on.
    // Line feeds become x, which keeps the 200000 bytes free of them until the line end sent
    // afterwards.
    for (int i = 0; i < 200000; ++i)
        junk += static_cast<char>((i * 131 + 7) % 256 == '\n' ? 'x' : (i * 131 + 7) % 256);
    line.send(junk);
    line.send("\r\n");
    std::string reply = line.readReply(5000ms);
    EXPECT_NE(reply.find("COMMAND FAILED\r\n\rModel372>"), std::string::npos);
    // Far less than was sent, so the junk was not echoed back in full.
    EXPECT_LT(reply.size(), 1024u);
    EXPECT_TRUE(std::regex_match(line.ask(kWholePage), kWholePageReply));
}

TEST(modsimFaults, DropsEveryKthReply)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--fault", "drop:2"});
    LineClient line(entry());
    std::vector<bool> answered;
    // A dropped reply shows as an empty string once the 400 ms are over, so answered replies have
    // to arrive within that time too.
    for (int i = 0; i < 4; ++i)
        answered.push_back(!line.ask("v 42 05 0001\r\n", 400ms).empty());
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true, false}));
}

TEST(modsimFaults, SplitSendsTheSameBytesOneAtATime)
{
    std::string plain;
    {
        // The block ends this simulator before the faulty one starts; its reply is the reference
        // for the comparison.
        testsupport::ModsimProcess sim({"--board", "kmx", "--port", "1"});
        LineClient line(entry(1));
        plain = line.ask("v 38 00 0040\r\n");
    }
    testsupport::ModsimProcess sim({"--board", "kmx", "--fault", "split"});
    LineClient line(entry());
    line.send("v 38 00 0040\r\n");
    int reads = 0;
    std::string split = line.readReply(5000ms, &reads);
    EXPECT_EQ(split, plain);
    // One read may pick up several bytes, so the number of reads is not the number of bytes. A
    // successful reply of 64 registers has 236 bytes, and more than 20 reads show that it came in
    // pieces.
    EXPECT_GT(reads, 20);
}

TEST(modsimFaults, GarbageComesBeforeEveryReply)
{
    // The doubled backslashes reach the simulator as text, and it has to turn \x01, \r and \n into
    // single bytes itself.
    const std::pair<std::string, std::string> cases[] = {
        {"garbage", modsim::FaultPlan::DefaultGarbage},
        {"garbage:##junk\\x01\\r\\n", "##junk\x01\r\n"},
    };
    for (const auto& [spec, prefix] : cases) {
        testsupport::ModsimProcess sim({"--board", "mcx", "--fault", spec});
        LineClient line(entry());
        // Asked twice, to show that the garbage is not sent just once at the start.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(line.ask("z\r\n"), prefix + "z\r\nCOMMAND SUCCESSFUL\r\n4D 43 58 01 \rModel372>") << spec;
    }
}

TEST(modsimFaults, SilentNeverAnswers)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--fault", "silent"});
    LineClient line(entry());
    line.send(kWholePage);
    line.send("i\r\n");
    EXPECT_EQ(line.readFor(600ms), "");
    // The port is still offered, which tells silence apart from a vanished port.
    EXPECT_EQ(linkTarget(entry()), sim.slavePath());
}

TEST(modsimFaults, DelayHoldsRepliesBack)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--fault", "delay:300"});
    LineClient line(entry());
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(line.ask("i\r\n"), "");
    // Only the lower limit is checked, as a busy machine may add to the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(modsimFaults, LineRatePacesAWholePage)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--line-rate", "9600"});
    LineClient line(entry());
    auto start = std::chrono::steady_clock::now();
    std::string reply = line.ask(kWholePage, 5000ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(std::regex_match(reply, kWholePageReply));
    // Ten bits per byte: start, eight data, stop. A whole page reply has 812 bytes, which at 9600
    // bits per second takes about 846 ms; the check below asks for nine tenths of that, about 761
    // ms.
    auto lineTime = std::chrono::microseconds(reply.size() * 10 * 1000000 / 9600);
    EXPECT_GE(elapsed, lineTime * 9 / 10);
}

TEST(modsimFaults, VanishesAndComesBackOnSignals)
{
    SimulatorProcess sim({"--board", "kmx"});
    std::string first = sim.readLine();
    ASSERT_EQ(first.rfind("COM201 /dev/pts/", 0), 0u) << first;

    EXPECT_TRUE(sim.signalUntil(SIGUSR1, [] { return !exists(entry()); })) << "SIGUSR1 did not take the port away";
    EXPECT_TRUE(sim.signalUntil(SIGUSR2, [] { return exists(entry()); })) << "SIGUSR2 did not bring it back";
    std::string second = sim.readLine();
    ASSERT_EQ(second.rfind("COM201 /dev/pts/", 0), 0u) << second;
    EXPECT_EQ(linkTarget(entry()), second.substr(7));
    LineClient line(entry());
    EXPECT_TRUE(std::regex_match(line.ask(kWholePage), kWholePageReply));
    EXPECT_TRUE(exitedCleanly(sim.stop()));
    EXPECT_FALSE(exists(entry()));
}

TEST(modsimFaults, VanishesAndComesBackOnTime)
{
    SimulatorProcess sim({"--board", "wqn2", "--fault", "vanish:200:400"});
    ASSERT_NE(sim.readLine(), "");
    EXPECT_TRUE(testsupport::waitFor([] { return !exists(entry()); })) << "the port did not vanish";
    std::string again = sim.readLine();
    ASSERT_EQ(again.rfind("COM201 ", 0), 0u) << again;
    LineClient line(entry());
    EXPECT_EQ(line.ask("i\r\n"), "i\r\nCOMMAND SUCCESSFUL\r\n77 00 02 15 01 02 00 \rModel372>");
}

} // namespace
