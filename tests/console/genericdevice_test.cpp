#include "messagerecorder.h"

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "console/genericdevice.h"
#include "modsimprocess.h"
#include "portholder.h"
#include "ptypair.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace console;
using namespace std::chrono_literals;
using testsupport::MessageRecorder;

namespace {

class GenericDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder.connect();
        ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
        ASSERT_EQ(testsupport::addDevice(-1), result::Done);
        ASSERT_TRUE(recorder.waitFor(MessageRecorder::ofType(MsgDeviceAdded)));
    }

    GenericDevice& device()
    {
        return dynamic_cast<GenericDevice&>(*DeviceController::instance().findDevice(0));
    }

    MessageRecorder recorder;
};

TEST_F(GenericDeviceTest, OpeningAPortMissingFromTheListFailsQuietly)
{
    testsupport::reportPorts({4});
    EXPECT_EQ(testsupport::openPort(0, "COM5"), result::BadValue);
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgPortState, 0), 400ms));
    EXPECT_FALSE(device().isOpen());
}

TEST_F(GenericDeviceTest, ProcessorTypeThatCannotBeCreatedRefusesTheOpen)
{
    testsupport::PtyPair pty(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    EXPECT_EQ(testsupport::openPort(0, "COM4", 2), result::ProcessorFailed);
    EXPECT_FALSE(device().isOpen());
}

TEST_F(GenericDeviceTest, PortStateIsReportedOnTheRoundAfterEachChange)
{
    testsupport::PtyPair pty(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    auto opened = recorder.waitFor(MessageRecorder::ofType(MsgPortState, 0));
    ASSERT_TRUE(opened);
    const auto& record = opened->as<PortStateRecord>();
    EXPECT_EQ(record.open, 1);
    EXPECT_EQ(record.portName, "COM4");
    EXPECT_EQ(record.header.deviceId, 0);
    EXPECT_GT(record.header.time, 1e9) << "seconds since 1980";

    // The same name again changes nothing.
    std::string same = "COM4";
    EXPECT_EQ(consoleSetProperty(0, PropPortName, sizeof same, &same), result::Done);
    EXPECT_EQ(device().pendingAction(), GenericDevice::NoAction);

    // A name that is not in the list is refused and leaves the port alone.
    std::string unknown = "COM77";
    EXPECT_EQ(consoleSetProperty(0, PropPortName, sizeof unknown, &unknown), result::BadValue);
    EXPECT_EQ(device().pendingAction(), GenericDevice::NoAction);
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgPortState, 0), 300ms));
    EXPECT_TRUE(device().isOpen());

    // Property 4 with another size reopens the current port on the next round.
    std::int32_t word = 0;
    EXPECT_EQ(consoleSetProperty(0, PropPortName, sizeof word, &word), result::Done);
    EXPECT_EQ(device().pendingAction(), GenericDevice::Reopen);
    EXPECT_TRUE(testsupport::waitFor([&] {
        return device().pendingAction() == GenericDevice::NoAction && !device().isOpening() && device().isOpen();
    })) << "the port was not opened again";

    // A close that a baud rate of the wrong size cancels.
    EXPECT_EQ(consoleSetProperty(0, PropClosePort, sizeof word, &word), result::Done);
    std::int16_t shortBaud = 9600;
    EXPECT_EQ(consoleSetProperty(0, PropBaudRate, sizeof shortBaud, &shortBaud), result::Done);
    EXPECT_EQ(device().pendingAction(), GenericDevice::NoAction);
    auto unexpected = recorder.waitFor(MessageRecorder::ofType(MsgPortState, 0), 300ms);
    EXPECT_FALSE(unexpected);

    EXPECT_EQ(consoleSetProperty(0, PropClosePort, sizeof word, &word), result::Done);
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, "")));
}

TEST_F(GenericDeviceTest, CommandsAreWrittenUnchangedAndRenamesReopen)
{
    testsupport::PtyPair first(4);
    testsupport::PtyPair second(5);
    ASSERT_TRUE(recorder.waitForPort("COM5"));
    ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    ASSERT_EQ(testsupport::sendCommand(0, "v 42 00 0100\r\n"), result::Done);
    EXPECT_EQ(first.read(14), "v 42 00 0100\r\n");

    std::string other = "COM5";
    ASSERT_EQ(consoleSetProperty(0, PropPortName, sizeof other, &other), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM5"), 4000ms));
    ASSERT_EQ(testsupport::sendCommand(0, "i\r\n"), result::Done);
    EXPECT_EQ(second.read(3), "i\r\n");
    EXPECT_EQ(first.readFor(200ms), "");
}

// Result lines carry the keyword's length; data lines carry the reply's
// echo of its command line, so the module can tell which command a reply answers.
TEST_F(GenericDeviceTest, ResultLinesCarryTheKeywordLengthAndDataLinesTheEcho)
{
    testsupport::PtyPair pty(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    struct Case {
        std::string reply;
        std::string result;
        std::string data;
        std::string echo;
    };
    const std::string longest(0xFFFF, 'A');
    const Case cases[] = {
        {"v 42 00 0001\r\nCOMMAND SUCCESSFUL\r\n5A \rModel372>", "COMMAND SUCCESSFUL", "5A ", "v 42 00 0001"},
        {"q\r\nCOMMAND FAILED\r\n\rModel372>", "COMMAND FAILED", "", "q"},
        {"noise\r\n\x1bv 40 00 0001\r\r\nCOMMAND SUCCESSFUL\r\n01 \rModel372>", "COMMAND SUCCESSFUL", "01 ",
         "\x1bv 40 00 0001"},
        {"COMMAND SUCCESSFUL\r\n02 \rModel372>", "COMMAND SUCCESSFUL", "02 ", ""},
        // The longest data line a reply record holds arrives whole; one byte
        // more fails the reply rather than arriving cut short.
        {"v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n" + longest + "\rModel372>", "COMMAND SUCCESSFUL", longest,
         "v 42 00 0100"},
        {"v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n" + longest + "B\rModel372>", "COMMAND FAILED", "", "v 42 00 0100"},
    };
    for (const auto& c : cases) {
        pty.write(c.reply);
        auto result = recorder.waitFor(MessageRecorder::reply(0, ReplyResultLine));
        auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
        ASSERT_TRUE(result && data) << c.result << " " << c.data.size();
        EXPECT_EQ(result->as<ReplyRecord>().length, c.result.size());
        EXPECT_EQ(result->as<ReplyRecord>().binary, 0);
        EXPECT_EQ(result->replyText(), c.result);
        EXPECT_EQ(data->as<ReplyRecord>().binary, 1);
        EXPECT_EQ(data->replyText().size(), c.data.size());
        EXPECT_TRUE(data->replyText() == c.data);
        const auto& record = data->as<ReplyRecord>();
        EXPECT_EQ(std::string(record.echo, record.echoLength), c.echo) << c.reply.substr(0, 40);
    }
}

// Removing a device (property 9) closes its port at once, so another device
// can open it straight away; the removed device is gone and says nothing more.
TEST_F(GenericDeviceTest, ARemovedDeviceLetsGoOfItsPortAtOnce)
{
    testsupport::PtyPair pty(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    ASSERT_EQ(testsupport::addDevice(-1), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::ofType(MsgDeviceAdded)));
    ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM4")));

    std::int32_t any = 1;
    EXPECT_EQ(consoleSetProperty(0, PropRemoveDevice, sizeof any, &any), result::Done);
    recorder.clear(); // what follows comes after the removal
    EXPECT_EQ(DeviceController::instance().findDevice(0), nullptr);
    EXPECT_EQ(consoleSetProperty(0, PropRemoveDevice, sizeof any, &any), result::NoDevice);
    EXPECT_EQ(testsupport::openPort(1, "COM4"), result::Done) << "the port is free";

    pty.write("v 42 00 0001\r\nCOMMAND SUCCESSFUL\r\n5A \rModel372>");
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::reply(1, ReplyDataLine)));
    std::this_thread::sleep_for(300ms); // a quiet time of a few worker rounds: the removed device says nothing
    EXPECT_TRUE(recorder.all([](const testsupport::RecordedMessage& m) { return m.device == 0; }).empty());
}

// A port in use is tried three times, a second apart, on the worker's
// rounds: the open request returns at once, and another device's commands
// never wait for the attempts.
TEST_F(GenericDeviceTest, APortInUseIsRetriedWithoutHoldingUpOtherDevices)
{
    testsupport::PtyPair held(4);
    testsupport::PtyPair other(5);
    ASSERT_TRUE(recorder.waitForPort("COM5"));
    const int holder = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(testsupport::addDevice(-1), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::ofType(MsgDeviceAdded)));
    ASSERT_EQ(testsupport::openPort(1, "COM5"), result::Done);

    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(testsupport::openPort(0, "COM4"), result::NoDevice);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the open request returns at once";

    auto longest = std::chrono::steady_clock::duration::zero();
    int commands = 0;
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(testsupport::sendCommand(1, "i\r\n"), result::Done);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        ++commands;
        std::this_thread::sleep_for(5ms); // pacing: commands all through the attempts
    }
    auto closed = recorder.waitFor(MessageRecorder::portState(0, false, "COM4"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(longest, 50ms) << "a command waited for the other device's open";
    EXPECT_EQ(other.read(3 * commands, 2000ms).size(), 3u * commands);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    ASSERT_TRUE(closed) << "the failure is reported once the attempts are over";
    EXPECT_GE(closed->when - start, 1900ms);
    EXPECT_FALSE(device().isOpen());

    // Let go during the attempts (the first was refused before the call
    // returned): a later one opens the port.
    EXPECT_EQ(testsupport::openPort(0, "COM4"), result::NoDevice);
    ::close(holder);
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM4"), testsupport::WaitDeadline))
        << "no later attempt opened the port";
    EXPECT_TRUE(device().isOpen());
}

// The reason for a failed open goes with the port state, also when the same
// port fails again (the state then looks as before, but the module waits
// for the outcome); once the holder lets go, the same open works and the
// reason is gone.
TEST_F(GenericDeviceTest, AFailedOpenIsReportedWithItsReasonEveryTime)
{
    testsupport::PtyPair held(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    testsupport::PortHolder holder(held.slavePath(), "porthog");
    ASSERT_GT(holder.pid(), 0);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        testing::internal::CaptureStdout(); // the channel layer's note of each refused open
        EXPECT_EQ(testsupport::openPort(0, "COM4"), result::NoDevice);
        auto closed = recorder.waitFor(MessageRecorder::portState(0, false, "COM4"));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(closed) << "attempt " << attempt;
        EXPECT_EQ(closed->as<PortStateRecord>().problem, tdi::PortProblem::InUse);
        EXPECT_EQ(closed->as<PortStateRecord>().holder, holder.description());
    }

    holder.release();
    EXPECT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    auto opened = recorder.waitFor(MessageRecorder::portState(0, true, "COM4"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->as<PortStateRecord>().problem, tdi::PortProblem::None);
    EXPECT_EQ(opened->as<PortStateRecord>().holder, "");
}

// A whole-page read against the module simulator, end to end over a pty.
TEST_F(GenericDeviceTest, WholePageReadFromTheSimulator)
{
    testsupport::ModsimProcess modsim({"--board", "kmx", "--port", "201"});
    ASSERT_TRUE(recorder.waitForPort(modsim.portName()));
    ASSERT_EQ(testsupport::openPort(0, modsim.portName()), result::Done);

    ASSERT_EQ(testsupport::sendCommand(0, "v 42 00 0100\r\n"), result::Done);
    auto result = recorder.waitFor(MessageRecorder::reply(0, ReplyResultLine));
    auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
    ASSERT_TRUE(result && data);
    EXPECT_EQ(result->replyText(), "COMMAND SUCCESSFUL");
    const std::string page = data->replyText();
    ASSERT_EQ(page.size(), 256u * 3);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(page[3 * i])) &&
                    std::isxdigit(static_cast<unsigned char>(page[3 * i + 1])) && page[3 * i + 2] == ' ')
            << "byte " << i;
    }

    // The copy of the first data line survives the next reply.
    ASSERT_EQ(testsupport::sendCommand(0, "v 42 00 0001\r\n"), result::Done);
    auto next = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->replyText(), page.substr(0, 3));
    EXPECT_EQ(data->replyText(), page);

    ASSERT_EQ(testsupport::sendCommand(0, "nonsense\r\n"), result::Done);
    auto failed = recorder.waitFor(MessageRecorder::reply(0, ReplyResultLine));
    auto nothing = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
    ASSERT_TRUE(failed && nothing);
    EXPECT_EQ(failed->replyText(), "COMMAND FAILED");
    EXPECT_EQ(nothing->replyText(), "");
}

// The simulator puts a prompt before every reply, and its replies arrive in
// pieces at the line rate: each whole-page read still brings its 256 bytes.
TEST_F(GenericDeviceTest, WholePageReadsThroughStrayPromptsFromTheSimulator)
{
    testsupport::ModsimProcess modsim(
        {"--board", "kmx", "--port", "201", "--line-rate", "115200", "--fault", "garbage:Model372>"});
    ASSERT_TRUE(recorder.waitForPort(modsim.portName()));
    ASSERT_EQ(testsupport::openPort(0, modsim.portName()), result::Done);

    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(testsupport::sendCommand(0, "v 42 00 0100\r\n"), result::Done);
        auto result = recorder.waitFor(MessageRecorder::reply(0, ReplyResultLine));
        auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
        ASSERT_TRUE(result && data) << "read " << i;
        EXPECT_EQ(result->replyText(), "COMMAND SUCCESSFUL") << "read " << i;
        EXPECT_EQ(data->replyText().size(), 256u * 3) << "read " << i;
    }
}

// A close or a reopen drops a reply that the old line left unfinished: the
// first reply on the new line comes out whole.
TEST_F(GenericDeviceTest, ReplyCutShortByACloseDoesNotReachTheNextLine)
{
    testsupport::PtyPair first(4);
    testsupport::PtyPair second(5);
    ASSERT_TRUE(recorder.waitForPort("COM5"));
    struct Case {
        const char* what;
        std::function<void()> change; // leaves the device open on COM5
    };
    std::int32_t any = 0;
    const Case cases[] = {
        {"closed, then opened",
         [&] {
             ASSERT_EQ(consoleSetProperty(0, PropClosePort, sizeof any, &any), result::Done);
             ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, "")));
             ASSERT_EQ(testsupport::openPort(0, "COM5"), result::Done);
         }},
        {"opened again", [&] { ASSERT_EQ(testsupport::openPort(0, "COM5"), result::Done); }},
        {"renamed",
         [&] {
             std::string other = "COM5";
             ASSERT_EQ(consoleSetProperty(0, PropPortName, sizeof other, &other), result::Done);
         }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
        ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM4"), 4000ms));
        first.write("v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n00 11 22 33 ");
        ASSERT_TRUE(first.taken()) << c.what << ": the unfinished reply was not read";
        c.change();
        ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM5"), 4000ms)) << c.what;
        second.write("i\r\nCOMMAND SUCCESSFUL\r\n5A \rModel372>");
        auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
        ASSERT_TRUE(data) << c.what;
        EXPECT_EQ(data->replyText(), "5A ") << c.what;
    }
}

// The line of an open port hangs up: the simulator is killed (its entry
// stays behind, dangling) or stopped, and maybe replaced by another under
// the same number at once. The port closes within a second and is reported
// closed under its name; the port list, checked again, lists the number
// only for the new simulator and only after a list without it, so a client
// opens it afresh, as a module does, and gets its answers again.
struct LineLoss {
    const char* what;
    int signal;
    bool replaceAtOnce;
};

std::ostream& operator<<(std::ostream& out, const LineLoss& loss) { return out << loss.what; }

class GenericDeviceLineLoss : public GenericDeviceTest, public testing::WithParamInterface<LineLoss> {};

TEST_P(GenericDeviceLineLoss, ClosesReportsAndTheNewTargetOpensAgain)
{
    const LineLoss loss = GetParam();
    const std::vector<std::string> args{"--board", "kmx", "--port", "201"};
    auto listsPort = [](bool present) {
        return [present](const testsupport::RecordedMessage& m) {
            if (m.type != MsgPortList)
                return false;
            const auto& ports = m.as<PortListRecord>().ports;
            return std::any_of(ports.begin(), ports.end(), [](const PortEntry& e) { return e.name == "COM201"; }) ==
                present;
        };
    };
    auto answers = [this] {
        return testsupport::sendCommand(0, "v 42 00 0001\r\n") == result::Done &&
            recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine), 2000ms).has_value();
    };

    auto sim = std::make_unique<testsupport::ModsimProcess>(args);
    ASSERT_TRUE(recorder.waitForPort("COM201"));
    ASSERT_EQ(testsupport::openPort(0, "COM201"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM201")));
    ASSERT_TRUE(answers());

    const auto lost = std::chrono::steady_clock::now();
    sim->signal(loss.signal);
    sim->stop();
    if (loss.replaceAtOnce)
        sim = std::make_unique<testsupport::ModsimProcess>(args);

    auto closed = recorder.waitFor(MessageRecorder::portState(0, false, "COM201"), 2000ms);
    ASSERT_TRUE(closed) << "no port-state message for the lost line";
    EXPECT_LT(closed->when - lost, 1000ms);
    EXPECT_FALSE(device().isOpen());
    ASSERT_TRUE(recorder.waitFor(listsPort(false), 2000ms)) << "the lost port is listed without a break";

    if (!loss.replaceAtOnce)
        sim = std::make_unique<testsupport::ModsimProcess>(args);
    const auto offered = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.waitFor(listsPort(true), 3000ms)) << "the new simulator is not listed";
    ASSERT_EQ(testsupport::openPort(0, "COM201"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM201")));
    EXPECT_TRUE(answers());
    EXPECT_LT(std::chrono::steady_clock::now() - offered, 3000ms);
}

INSTANTIATE_TEST_SUITE_P(Losses, GenericDeviceLineLoss,
                         testing::Values(LineLoss{"killed, started again", SIGKILL, false},
                                         LineLoss{"killed, replaced at once", SIGKILL, true},
                                         LineLoss{"stopped, replaced at once", SIGTERM, true}),
                         [](const testing::TestParamInfo<LineLoss>& info) {
                             return std::string(info.param.signal == SIGKILL ? "Killed" : "Stopped") +
                                 (info.param.replaceAtOnce ? "ReplacedAtOnce" : "StartedAgain");
                         });

} // namespace
