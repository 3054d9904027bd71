#include "messagerecorder.h"

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "console/genericdevice.h"
#include "modsimprocess.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <thread>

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
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(device().isOpen());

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

TEST_F(GenericDeviceTest, ResultLinesCarryTheKeywordLength)
{
    testsupport::PtyPair pty(4);
    ASSERT_TRUE(recorder.waitForPort("COM4"));
    ASSERT_EQ(testsupport::openPort(0, "COM4"), result::Done);
    struct Case {
        std::string reply;
        std::string result;
        std::string data;
    };
    const std::string longest(0xFFFF, 'A');
    const Case cases[] = {
        {"v 42 00 0001\r\nCOMMAND SUCCESSFUL\r\n5A \rModel372>", "COMMAND SUCCESSFUL", "5A "},
        {"q\r\nCOMMAND FAILED\r\n\rModel372>", "COMMAND FAILED", ""},
        // The longest data line a reply record holds arrives whole; one byte
        // more fails the reply rather than arriving cut short.
        {"v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n" + longest + "\rModel372>", "COMMAND SUCCESSFUL", longest},
        {"v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n" + longest + "B\rModel372>", "COMMAND FAILED", ""},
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
    }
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

} // namespace
