#include "channelrecorder.h"
#include "channels/asyncpipe.h"
#include "channels/hal.h"
#include "channels/portdirectory.h"
#include "common/waitfor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A plain Unix-domain client, as another program would be.
class RawClient {
public:
    // Tries to connect once and keeps the outcome instead of asserting it, because one test
    // expects the connection to fail.
    explicit RawClient(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the path stays terminated; a longer
        // path is cut.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    // A failed ASSERT_EQ leaves only this function, not the test that called it.
    void send(const std::string& text) { ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }
    // Collects until count bytes are there, the peer closes or the time runs out. One read takes
    // whatever is waiting, so the result can be longer than count, and after a timeout it is
    // shorter.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = 3s)
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buf[4096];
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of 50 ms, so the deadline is looked at again even while nothing
            // arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, std::size_t(n));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class HalPipe : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies can rely on a
        // started Hal.
        ASSERT_EQ(halInit(&hal_), tdi::hal::Done);
        ASSERT_EQ(halStart(hal_), tdi::hal::Done);
    }
    tdi::UInt32 open(const char* name, unsigned id, ChannelRecorder& recorder, Channel** channel)
    {
        // The baud rate is 0, as a pipe has no line to set. The handlers point into the recorder,
        // which must live as long as the channel.
        return halOpen(hal_, name, 0, id, 0, 0, recorder.receiver(), recorder.sentCounter(), recorder.errorSink(),
                       channel);
    }
    tdi::UInt32 write(Channel* channel, const std::string& text)
    {
        return halWrite(hal_, channel, text.data(), text.size());
    }
    Hal* hal_ = nullptr;
};

} // namespace

TEST_F(HalPipe, ServerWaitsForAClientThenServesOneAfterAnother)
{
    ChannelRecorder recorder;
    Channel* server = nullptr;
    ASSERT_EQ(open("diag", 0, recorder, &server), tdi::hal::Done);
    EXPECT_EQ(halSetBaudRate(hal_, server, 115200), tdi::hal::SettingsRejected); // no line settings
    std::this_thread::sleep_for(200ms); // a quiet time: with no client nothing arrives and nothing fails
    EXPECT_EQ(recorder.bytes(), "");
    EXPECT_FALSE(recorder.waitForError(0ms));

    const std::string path = tdi::PortDirectory::socketPath("diag");
    {
        RawClient first(path);
        ASSERT_TRUE(first.connected());
        first.send("hello");
        EXPECT_EQ(recorder.waitForBytes(5), "hello");
        ASSERT_EQ(write(server, "reply"), tdi::hal::Done);
        EXPECT_EQ(first.read(5), "reply");
    }
    // Suspend leaves a pipe delivering.
    ASSERT_EQ(halSuspend(hal_, true), tdi::hal::Done);
    {
        RawClient second(path);
        ASSERT_TRUE(second.connected());
        second.send("again");
        EXPECT_EQ(recorder.waitForBytes(10), "helloagain");
        ASSERT_EQ(write(server, "two"), tdi::hal::Done);
        EXPECT_EQ(second.read(3), "two");
    }
    ASSERT_EQ(halSuspend(hal_, false), tdi::hal::Done);

    ASSERT_EQ(halClose(hal_, &server), tdi::hal::Done);
    EXPECT_FALSE(RawClient(path).connected()); // closed for good, not reopened
}

TEST_F(HalPipe, ClientChannelTalksToServerChannelAndReconnects)
{
    ChannelRecorder serverSide, clientSide;
    Channel* server = nullptr;
    Channel* client = nullptr;
    ASSERT_EQ(open("link", 0, serverSide, &server), tdi::hal::Done);
    ASSERT_EQ(open("link", 3, clientSide, &client), tdi::hal::Done);

    ASSERT_EQ(write(client, "ping"), tdi::hal::Done);
    EXPECT_EQ(serverSide.waitForBytes(4), "ping");
    ASSERT_EQ(write(server, "pong"), tdi::hal::Done);
    EXPECT_EQ(clientSide.waitForBytes(4), "pong");
    EXPECT_EQ(clientSide.channelIds().front(), 3u);
    EXPECT_EQ(serverSide.channelIds().front(), 0u);

    // The server goes and comes back: the client finds it again.
    ASSERT_EQ(halClose(hal_, &server), tdi::hal::Done);
    ChannelRecorder newServerSide;
    ASSERT_EQ(open("link", 0, newServerSide, &server), tdi::hal::Done);
    // The client retries once a second; what it was sent before it is
    // through again was for the server that went, so the test waits for it.
    auto* newServer = dynamic_cast<tdi::AsyncPipe*>(server);
    ASSERT_NE(newServer, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return newServer->isConnected(); }))
        << "the client did not connect to the new server";
    ASSERT_EQ(write(client, "back"), tdi::hal::Done);
    EXPECT_EQ(newServerSide.waitForBytes(4), "back");

    halClose(hal_, &client);
    halClose(hal_, &server);
}

TEST_F(HalPipe, NamesWithoutServerOrAlreadyServedAreRefused)
{
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    // The reason for a failed open is printed to stdout, while the return value carries only the
    // code.
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("nobody", 1, recorder, &channel), tdi::hal::NoSuchPort);
    EXPECT_EQ(channel, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ComPort Name=nobody, e="), std::string::npos);

    Channel* server = nullptr;
    ASSERT_EQ(open("busy", 0, recorder, &server), tdi::hal::Done);
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("busy", 0, recorder, &channel), tdi::hal::AccessDenied);
    const std::string out = testing::internal::GetCapturedStdout();
    // A refused attempt prints one line, so a second try would show up as a second newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1); // one attempt
    halClose(hal_, &server);
}
