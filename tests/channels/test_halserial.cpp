#include "channelrecorder.h"
#include "channels/hal.h"
#include "channels/portdirectory.h"
#include "common/ptypair.h"
#include "common/waitfor.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <tuple>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::PtyPair;

namespace {

// Every case runs twice: with serial channels that read their bytes as they
// arrive, and with channels read together on a clock's tick.
enum class Reading { AsBytesArrive, OnATick };

std::string nameOf(Reading reading) { return reading == Reading::OnATick ? "OnATick" : "AsBytesArrive"; }

class HalChannels : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(halInit(&hal_), tdi::hal::Done);
        ASSERT_EQ(halStart(hal_), tdi::hal::Done);
        ASSERT_EQ(halSetReadInterval(hal_, reading() == Reading::OnATick ? 1000 : 0), tdi::hal::Done);
    }
    void TearDown() override { halSetReadInterval(hal_, 0); }
    virtual Reading reading() const = 0;

    tdi::UInt32 open(const std::string& name, ChannelRecorder& recorder, Channel** channel, int baud = 115200,
                     unsigned id = 1)
    {
        // The handlers point into the recorder, so it has to live as long as the channel. The baud
        // rate comes before the id here, the reverse of this helper's own order.
        return halOpen(hal_, name.c_str(), baud, id, 0, 0, recorder.receiver(), recorder.sentCounter(),
                       recorder.errorSink(), channel);
    }

    tdi::UInt32 write(Channel* channel, const std::string& text)
    {
        return halWrite(hal_, channel, text.data(), text.size());
    }

    Hal* hal_ = nullptr;
};

class HalSerial : public HalChannels, public testing::WithParamInterface<Reading> {
    Reading reading() const override { return GetParam(); }
};

// Output and input speed of the tty, as the driver reports them.
std::pair<unsigned, unsigned> speedOf(int fd)
{
    // termios2 holds the speeds as plain numbers, so a rate without a speed constant, such as
    // 12345, can be read back too.
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return {0, 0};
    return {tio.c_ospeed, tio.c_ispeed};
}

// Whether an unprivileged program is kept out of the tty (root is not kept
// out by exclusive mode, so a child gives up root first).
bool refusesUnprivilegedOpener(const std::string& path)
{
    const passwd* nobody = ::getpwnam("nobody");
    // Mode 0666 lets everyone in as far as file permissions go, so a refusal can then only come
    // from exclusive mode. Without root the user cannot be switched, and the check counts as
    // passed.
    if (::getuid() != 0 || nobody == nullptr || ::chmod(path.c_str(), 0666) != 0)
        return true; // cannot be tried here
    const pid_t child = ::fork();
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copy of the output buffers.
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        // Exit code 0 stands for EBUSY alone. An open that succeeds or fails for another reason
        // gives 1, and 2 means root could not be given up, so neither passes as a refusal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd < 0 && errno == EBUSY ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A pipe server and its client on the Hal. The Hal's one I/O thread runs its
// handlers in order, so a byte sent from one to the other arrives after
// every handler of bytes a serial channel took from its line before it was
// sent: those bytes are delivered, or dropped, by then. Pipes deliver also
// while the Hal is suspended.
class IoFence {
public:
    explicit IoFence(Hal* hal) : hal_(hal)
    {
        EXPECT_EQ(halOpen(hal_, "fence", 0, 0, 0, 0, far_.receiver(), nullptr, nullptr, &server_), tdi::hal::Done);
        EXPECT_EQ(halOpen(hal_, "fence", 0, 1, 0, 0, near_.receiver(), nullptr, nullptr, &client_), tdi::hal::Done);
    }
    ~IoFence()
    {
        halClose(hal_, &client_);
        halClose(hal_, &server_);
    }
    // Whether a byte came through within the time.
    bool pass()
    {
        ++passed_;
        return halWrite(hal_, client_, "f", 1) == tdi::hal::Done &&
               far_.waitForBytes(passed_, testsupport::WaitDeadline).size() == passed_;
    }

private:
    Hal* hal_;
    ChannelRecorder far_, near_;
    Channel* server_ = nullptr;
    Channel* client_ = nullptr;
    std::size_t passed_ = 0;
};

// The thread of this process blocked in an epoll wait (the Hal's I/O thread
// while it has nothing to do); -1 while none is.
pid_t threadInEpollWait()
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        const long call = testsupport::blockedIn(tid);
        if (call == SYS_epoll_wait || call == SYS_epoll_pwait)
            return tid;
    }
    return -1;
}

// Builds the whole line printed for one failed open, for example ending in "e=No such file or
// directory. Error Code =2" for ENOENT. Tests compare it with all captured output, so a second
// attempt would fail them as well.
std::string openFailure(const std::string& name, const std::string& text, int code)
{
    return "error : Serial port open() failed...ComPort Name=" + name + ", e=" + text +
           ". Error Code =" + std::to_string(code) + "\n";
}

} // namespace

TEST_P(HalSerial, OpensWritesAndReceivesOverAPty)
{
    PtyPair pty(5);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM5", recorder, &channel, 115200, 7), tdi::hal::Done);
    ASSERT_NE(channel, nullptr);

    pty.write("COMMAND SUCCESSFUL\r\n");
    EXPECT_EQ(recorder.waitForBytes(20), "COMMAND SUCCESSFUL\r\n");
    for (unsigned id : recorder.channelIds())
        EXPECT_EQ(id, 7u);

    ASSERT_EQ(write(channel, "rd 0 0\r\n"), tdi::hal::Done);
    EXPECT_EQ(pty.read(8), "rd 0 0\r\n");

    EXPECT_EQ(halClose(hal_, &channel), tdi::hal::Done);
    EXPECT_EQ(channel, nullptr);
}

TEST_P(HalSerial, LargeWriteLeavesInChunksOfAtMost3000InOrder)
{
    PtyPair pty(6);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM6", recorder, &channel), tdi::hal::Done);

    std::string data(7000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    ASSERT_EQ(write(channel, data), tdi::hal::Done);

    EXPECT_EQ(pty.read(data.size(), 5s), data);
    const auto sent = recorder.waitForSent(data.size());
    if (GetParam() == Reading::AsBytesArrive) {
        EXPECT_EQ(sent, (std::vector<unsigned>{3000, 3000, 1000}));
    } else {
        // What the tty takes at once, the rest on the ticks after.
        EXPECT_EQ(std::accumulate(sent.begin(), sent.end(), 0u), data.size());
    }
    halClose(hal_, &channel);
}

// On a tick the lines are read one after another: each channel gets its own
// bytes, whole and in order (more than a read takes at once, too), and one
// closed leaves the others reading.
TEST_P(HalSerial, SeveralLinesEachGetTheirOwnBytesAndOneClosedLeavesTheOthers)
{
    PtyPair first(18), second(19);
    ChannelRecorder one, two;
    Channel* a = nullptr;
    Channel* b = nullptr;
    ASSERT_EQ(open("COM18", one, &a, 115200, 1), tdi::hal::Done);
    ASSERT_EQ(open("COM19", two, &b, 115200, 2), tdi::hal::Done);

    std::string bulk(7000, '\0');
    for (std::size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<char>('a' + i % 26);
    first.write(bulk);
    second.write("second line");
    EXPECT_EQ(one.waitForBytes(bulk.size(), 5s), bulk);
    EXPECT_EQ(two.waitForBytes(11), "second line");

    ASSERT_EQ(halClose(hal_, &a), tdi::hal::Done);
    second.write(" goes on");
    EXPECT_EQ(two.waitForBytes(19), "second line goes on");
    ASSERT_EQ(write(b, "answer"), tdi::hal::Done);
    EXPECT_EQ(second.read(6), "answer");
    halClose(hal_, &b);
}

// One attempt, at once: the Hal's lock is never held while waiting, and a
// port in use is tried again by its device, on later rounds.
TEST_P(HalSerial, PortHeldByAnotherProgramIsRefusedAtOnce)
{
    PtyPair pty(7);
    const int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    ChannelRecorder recorder;
    Channel* channel = nullptr;
    testing::internal::CaptureStdout();
    const auto start = Clock::now();
    const tdi::UInt32 rc = open("COM7", recorder, &channel);
    const auto elapsed = Clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, tdi::hal::AccessDenied);
    EXPECT_EQ(channel, nullptr);
    EXPECT_LT(elapsed, 500ms);
    EXPECT_EQ(out, openFailure("COM7", "Device or resource busy", EBUSY));

    // Once the other program lets go, the port opens and works.
    ::close(holder);
    ASSERT_EQ(open("COM7", recorder, &channel), tdi::hal::Done);
    pty.write("x");
    EXPECT_EQ(recorder.waitForBytes(1), "x");
    halClose(hal_, &channel);
}

// Another program holds the port: with the lock that this program takes,
// with exclusive mode only (a program that does not lock), or both.
struct Holder {
    // Describes the case in failure messages and in the parameter's printed form.
    const char* what;
    bool lock;
    bool exclusive;
};

// Lets the test framework print a parameter by its description instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Holder& holder) { return out << holder.what; }

class HalSerialHeld : public HalChannels, public testing::WithParamInterface<std::tuple<Holder, Reading>> {
    Reading reading() const override { return std::get<1>(GetParam()); }
};

TEST_P(HalSerialHeld, RefusedOpenLeavesTheHoldersExclusiveModeAlone)
{
    const Holder holder = std::get<0>(GetParam());
    PtyPair pty(16);
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    if (holder.exclusive) {
        ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    }
    if (holder.lock) {
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }

    ChannelRecorder recorder;
    Channel* channel = nullptr;
    testing::internal::CaptureStdout();
    const tdi::UInt32 rc = open("COM16", recorder, &channel);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, tdi::hal::AccessDenied) << holder.what;
    if (channel)
        halClose(hal_, &channel);

    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, holder.exclusive ? 1 : 0) << holder.what;
    if (holder.exclusive) {
        EXPECT_TRUE(refusesUnprivilegedOpener(pty.slavePath())) << holder.what;
    }
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Holders, HalSerialHeld,
                         testing::Combine(testing::Values(Holder{"lock and exclusive mode", true, true},
                                                          Holder{"exclusive mode only", false, true},
                                                          Holder{"lock only", true, false}),
                                          testing::Values(Reading::AsBytesArrive, Reading::OnATick)),
                         [](const testing::TestParamInfo<std::tuple<Holder, Reading>>& info) {
                             const Holder& holder = std::get<0>(info.param);
                             return std::string(holder.lock ? "Lock" : "") + (holder.exclusive ? "Exclusive" : "") +
                                 nameOf(std::get<1>(info.param));
                         });

class HalSerialMissing : public HalChannels,
                         public testing::WithParamInterface<std::tuple<const char*, Reading>> {
    Reading reading() const override { return std::get<1>(GetParam()); }
};

TEST_P(HalSerialMissing, FailsAfterOneAttempt)
{
    const std::string name = std::get<0>(GetParam());
    ::symlink("/nonexistent/pts/99", (tdi::PortDirectory::path() + "/COM10").c_str()); // dangling entry
    ChannelRecorder recorder;
    Channel* channel = nullptr;

    testing::internal::CaptureStdout();
    const auto start = Clock::now();
    const tdi::UInt32 rc = open(name, recorder, &channel);
    const auto elapsed = Clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, tdi::hal::NoSuchPort);
    EXPECT_EQ(channel, nullptr);
    EXPECT_LT(elapsed, 500ms);
    EXPECT_EQ(out, openFailure(name, "No such file or directory", ENOENT));
}

INSTANTIATE_TEST_SUITE_P(Names, HalSerialMissing,
                         testing::Combine(testing::Values("COM9", "COM10", "COM0", "COM255", "ttyS0", "garbage"),
                                          testing::Values(Reading::AsBytesArrive, Reading::OnATick)),
                         [](const testing::TestParamInfo<std::tuple<const char*, Reading>>& info) {
                             return std::string(std::get<0>(info.param)) + nameOf(std::get<1>(info.param));
                         });

TEST_P(HalSerial, PausedChannelLosesBytesAndResumedOneDeliversLaterOnes)
{
    PtyPair pty(8);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM8", recorder, &channel), tdi::hal::Done);

    IoFence fence(hal_);

    ASSERT_EQ(halSuspend(hal_, true), tdi::hal::Done);
    pty.write("lost");
    ASSERT_TRUE(pty.taken()) << "the paused channel did not read its line";
    ASSERT_TRUE(fence.pass()) << "the I/O thread did not get to the end of the lost bytes";
    ASSERT_EQ(halSuspend(hal_, false), tdi::hal::Done);
    pty.write("kept");

    EXPECT_EQ(recorder.waitForBytes(4), "kept");
    ASSERT_TRUE(fence.pass()) << "the I/O thread did not get past the kept bytes";
    EXPECT_EQ(recorder.bytes(), "kept") << "nothing came after them";
    halClose(hal_, &channel);
}

TEST_P(HalSerial, ChannelsOpenedAfterASuspendCycleStillReceiveAndSend)
{
    // As around a console Reset: suspend, close everything, resume, reopen.
    PtyPair first(11);
    ChannelRecorder before;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM11", before, &channel), tdi::hal::Done);
    pid_t ioThread = -1;
    ASSERT_TRUE(testsupport::waitFor([&] { return (ioThread = threadInEpollWait()) > 0; }))
        << "no thread waits for the channel's I/O";
    ASSERT_EQ(halSuspend(hal_, true), tdi::hal::Done);
    ASSERT_EQ(halClose(hal_, &channel), tdi::hal::Done);
    // With no work left the run loop returns, and the thread waits to be
    // needed again (on a condition variable, so in a futex).
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::blockedIn(ioThread) == SYS_futex; }))
        << "the I/O thread did not leave its run loop";
    ASSERT_EQ(halSuspend(hal_, false), tdi::hal::Done);

    PtyPair second(12);
    ChannelRecorder after;
    ASSERT_EQ(open("COM12", after, &channel), tdi::hal::Done);
    second.write("hello");
    EXPECT_EQ(after.waitForBytes(5), "hello");
    ASSERT_EQ(write(channel, "world"), tdi::hal::Done);
    EXPECT_EQ(second.read(5), "world");
    halClose(hal_, &channel);
}

TEST_P(HalSerial, HandlesNotInTheListAreRefusedAndDoNothing)
{
    PtyPair pty(13);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM13", recorder, &channel), tdi::hal::Done);
    Channel* stale = channel;
    ASSERT_EQ(halClose(hal_, &channel), tdi::hal::Done);

    EXPECT_EQ(write(stale, "nothing"), tdi::hal::NoChannel);
    EXPECT_EQ(halSetBaudRate(hal_, stale, 9600), tdi::hal::NoChannel);
    EXPECT_EQ(halClose(hal_, &stale), tdi::hal::NoChannel);
    EXPECT_EQ(write(nullptr, "nothing"), tdi::hal::NoChannel);
    EXPECT_EQ(pty.readFor(300ms), "");

    EXPECT_EQ(halWrite(nullptr, stale, "x", 1), tdi::hal::Missing);
    EXPECT_EQ(halInit(nullptr), tdi::hal::Missing);
}

TEST_P(HalSerial, UnsupportedBaudRateIsRejectedAndThePortKeepsWorking)
{
    PtyPair pty(14);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM14", recorder, &channel), tdi::hal::Done);

    EXPECT_EQ(halSetBaudRate(hal_, channel, 0), tdi::hal::SettingsRejected);
    EXPECT_EQ(halSetBaudRate(hal_, channel, -9600), tdi::hal::SettingsRejected);
    EXPECT_EQ(halSetBaudRate(hal_, channel, 9600), tdi::hal::Done);

    pty.write("abc");
    EXPECT_EQ(recorder.waitForBytes(3), "abc");
    ASSERT_EQ(write(channel, "def"), tdi::hal::Done);
    EXPECT_EQ(pty.read(3), "def");
    halClose(hal_, &channel);
}

// Rates with and without a constant in the termios speed table; a pty takes
// any rate, as many USB adapters do.
TEST_P(HalSerial, AnyRateTheDriverTakesIsSetAndReadBack)
{
    PtyPair pty(17);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM17", recorder, &channel, 250000), tdi::hal::Done);
    EXPECT_EQ(speedOf(pty.slaveFd()), std::make_pair(250000u, 250000u));

    for (unsigned rate : {100000u, 9600u, 31250u, 12345u, 115200u, 1000000u, 250000u}) {
        EXPECT_EQ(halSetBaudRate(hal_, channel, static_cast<int>(rate)), tdi::hal::Done) << rate;
        EXPECT_EQ(speedOf(pty.slaveFd()), std::make_pair(rate, rate));
    }
    pty.write("abc");
    EXPECT_EQ(recorder.waitForBytes(3), "abc");
    ASSERT_EQ(write(channel, "def"), tdi::hal::Done);
    EXPECT_EQ(pty.read(3), "def");
    halClose(hal_, &channel);
}

TEST_P(HalSerial, VanishingPortReportsAnErrorAndCanStillBeClosed)
{
    // A pty of our own, so its master can go away the way an unplugged adapter does.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string link = tdi::PortDirectory::path() + "/COM15";
    ASSERT_EQ(::symlink(ptsname(master), link.c_str()), 0);

    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM15", recorder, &channel), tdi::hal::Done);
    ::close(master);
    ::unlink(link.c_str());

    EXPECT_TRUE(recorder.waitForError());
    EXPECT_EQ(write(channel, "still accepted"), tdi::hal::Done);
    EXPECT_EQ(halClose(hal_, &channel), tdi::hal::Done);
}

INSTANTIATE_TEST_SUITE_P(Reading, HalSerial, testing::Values(Reading::AsBytesArrive, Reading::OnATick),
                         [](const testing::TestParamInfo<Reading>& info) { return nameOf(info.param); });
