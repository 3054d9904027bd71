#include "channelrecorder.h"
#include "channels/hal.h"
#include "channels/portdirectory.h"
#include "common/ptypair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::PtyPair;

namespace {

class HalSerial : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(halInit(&hal_), tdi::hal::Done);
        ASSERT_EQ(halStart(hal_), tdi::hal::Done);
    }

    tdi::UInt32 open(const std::string& name, ChannelRecorder& recorder, Channel** channel, int baud = 115200,
                     unsigned id = 1)
    {
        return halOpen(hal_, name.c_str(), baud, id, 0, 0, recorder.receiver(), recorder.sentCounter(),
                       recorder.errorSink(), channel);
    }

    tdi::UInt32 write(Channel* channel, const std::string& text)
    {
        return halWrite(hal_, channel, text.data(), text.size());
    }

    Hal* hal_ = nullptr;
};

std::string openFailure(const std::string& name, const std::string& text, int code)
{
    return "error : Serial port open() failed...ComPort Name=" + name + ", e=" + text +
           ". Error Code =" + std::to_string(code) + "\n";
}

} // namespace

TEST_F(HalSerial, OpensWritesAndReceivesOverAPty)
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

TEST_F(HalSerial, LargeWriteLeavesInChunksOfAtMost3000InOrder)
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
    EXPECT_EQ(recorder.waitForSent(data.size()), (std::vector<unsigned>{3000, 3000, 1000}));
    halClose(hal_, &channel);
}

// One attempt, at once: the Hal's lock is never held while waiting, and a
// port in use is tried again by its device, on later rounds.
TEST_F(HalSerial, PortHeldByAnotherProgramIsRefusedAtOnce)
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

class HalSerialMissing : public HalSerial, public testing::WithParamInterface<const char*> {};

TEST_P(HalSerialMissing, FailsAfterOneAttempt)
{
    const std::string name = GetParam();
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
                         testing::Values("COM9", "COM10", "COM0", "COM255", "ttyS0", "garbage"));

TEST_F(HalSerial, PausedChannelLosesBytesAndResumedOneDeliversLaterOnes)
{
    PtyPair pty(8);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM8", recorder, &channel), tdi::hal::Done);

    ASSERT_EQ(halSuspend(hal_, true), tdi::hal::Done);
    pty.write("lost");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(halSuspend(hal_, false), tdi::hal::Done);
    pty.write("kept");

    EXPECT_EQ(recorder.waitForBytes(4), "kept");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.bytes(), "kept");
    halClose(hal_, &channel);
}

TEST_F(HalSerial, ChannelsOpenedAfterASuspendCycleStillReceiveAndSend)
{
    // As around a console Reset: suspend, close everything, resume, reopen.
    PtyPair first(11);
    ChannelRecorder before;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM11", before, &channel), tdi::hal::Done);
    ASSERT_EQ(halSuspend(hal_, true), tdi::hal::Done);
    ASSERT_EQ(halClose(hal_, &channel), tdi::hal::Done);
    std::this_thread::sleep_for(200ms); // the run loop has no work left now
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

TEST_F(HalSerial, HandlesNotInTheListAreRefusedAndDoNothing)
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

TEST_F(HalSerial, UnsupportedBaudRateIsRejectedAndThePortKeepsWorking)
{
    PtyPair pty(14);
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    ASSERT_EQ(open("COM14", recorder, &channel), tdi::hal::Done);

    EXPECT_EQ(halSetBaudRate(hal_, channel, 12345), tdi::hal::SettingsRejected);
    EXPECT_EQ(halSetBaudRate(hal_, channel, -9600), tdi::hal::SettingsRejected);
    EXPECT_EQ(halSetBaudRate(hal_, channel, 9600), tdi::hal::Done);

    pty.write("abc");
    EXPECT_EQ(recorder.waitForBytes(3), "abc");
    ASSERT_EQ(write(channel, "def"), tdi::hal::Done);
    EXPECT_EQ(pty.read(3), "def");
    halClose(hal_, &channel);
}

TEST_F(HalSerial, VanishingPortReportsAnErrorAndCanStillBeClosed)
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
