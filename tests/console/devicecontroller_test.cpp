#include "messagerecorder.h"

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "console/genericdevice.h"
#include "modsimprocess.h"
#include "ptypair.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

using namespace console;
using namespace std::chrono_literals;
using testsupport::MessageRecorder;

namespace {

// Runs the call on a thread of its own and waits at most `bound` for it. A
// call that has not returned by then fails the test and ends the process at
// once: it could not end otherwise, with the call still inside the console.
void bounded(const std::string& what, const std::function<void()>& call,
             std::chrono::milliseconds bound = std::chrono::milliseconds(3000))
{
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // The lambda refers to locals of this function, which is sound because the function leaves
    // only after the join or by ending the process.
    std::thread caller([&] {
        call();
        returned.set_value();
    });
    if (done.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within " << bound.count() << " ms";
        // _Exit flushes no streams and runs no destructors, so the failure text has to be pushed
        // out first.
        std::fflush(stdout);
        std::_Exit(1);
    }
    caller.join();
}

class DeviceControllerTest : public ::testing::Test {
protected:
    void SetUp() override { recorder.connect(); }
    MessageRecorder recorder;
    DeviceController& controller = DeviceController::instance();

    // Asks for a device and returns the id from the message that announces it, or -2 when none
    // comes. No test expects -2, and it also differs from -1, the request for any id.
    int addedId(int requested, int kind = 4)
    {
        int cookie = 0;
        EXPECT_EQ(testsupport::addDevice(requested, kind, &cookie), result::Done);
        auto m = recorder.waitFor(MessageRecorder::ofType(MsgDeviceAdded, StateDeviceId));
        if (!m)
            return -2;
        const auto& r = m->as<DeviceAddedRecord>();
        EXPECT_EQ(r.kind, kind);
        // The address of the local serves as the cookie, and the message must hand back that same
        // pointer.
        EXPECT_EQ(r.cookie, &cookie);
        EXPECT_EQ(r.header.tag, MessageTag);
        EXPECT_EQ(r.header.size, static_cast<int>(sizeof(DeviceAddedRecord)));
        return r.id;
    }
};

TEST_F(DeviceControllerTest, NewIdsFollowTheHighestGenericDevice)
{
    struct Case {
        int requested;
        int expected;
    };
    // Starting empty: 0, 1, 2 by "any", then "any" gets 3, 7 gets 7, 2 gets 8.
    const Case cases[] = {{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {7, 7}, {2, 8}, {-1, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(addedId(c.requested), c.expected) << "requested " << c.requested;
}

TEST_F(DeviceControllerTest, GapsAboveTheHighestIdAreNotReused)
{
    EXPECT_EQ(addedId(0), 0);
    EXPECT_EQ(addedId(5), 5);
    // Id 2 is free but lies below 5, so the device gets 5 + 1.
    EXPECT_EQ(addedId(2), 6);
}

TEST_F(DeviceControllerTest, OnlyDeviceKindsAreCreated)
{
    for (int kind : std::initializer_list<int>{0, 1, 3, 4})
        EXPECT_GE(addedId(-1, kind), 0) << "kind " << kind;
    for (int kind : std::initializer_list<int>{2, 5, -1}) {
        EXPECT_EQ(testsupport::addDevice(-1, kind), result::NotSupported) << "kind " << kind;
    }
    // Four devices from the accepted kinds plus the state device; the three refused requests must
    // leave nothing behind.
    EXPECT_EQ(controller.deviceCount(), 5u);
}

TEST_F(DeviceControllerTest, RunCommandsPostTheirStateOnce)
{
    EXPECT_EQ(testsupport::runCommand(RunStart), result::Done);
    auto started = recorder.waitFor(MessageRecorder::ofType(MsgState, StateDeviceId), 0ms);
    ASSERT_TRUE(started) << "Start posts its state before the worker's first round";
    EXPECT_EQ(started->as<StateRecord>().state, RunStart);

    EXPECT_EQ(testsupport::runCommand(RunStart), result::Done);
    // A repeated Pause or Resume and the unknown values 6, 0 and -3 are all answered with Done,
    // yet only the first Pause and the first Resume may post a state.
    for (int command : std::initializer_list<int>{RunPause, RunPause, RunResume, RunResume, 6, 0, -3})
        EXPECT_EQ(testsupport::runCommand(command), result::Done);
    // A quiet time: the states were posted before their commands returned; no second copy may follow.
    std::this_thread::sleep_for(300ms);
    std::vector<int> states;
    for (const auto& m : recorder.all(MessageRecorder::ofType(MsgState)))
        states.push_back(m.as<StateRecord>().state);
    EXPECT_EQ(states, (std::vector<int>{RunStart, RunPause, RunResume}));

    // Without this the states recorded above would satisfy the wait that must find nothing after
    // Stop.
    recorder.clear();
    EXPECT_EQ(testsupport::runCommand(RunStop), result::Done);
    EXPECT_EQ(controller.lastCommand(), RunStop);
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgState), 300ms)) << "Stop posts nothing";
    // Stopped: messages are dropped and the worker has deleted the devices.
    EXPECT_EQ(testsupport::addDevice(-1), result::Done);
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgDeviceAdded), 300ms));
}

constexpr int Wait = -1; // a step that puts the next command inside a Reset's one-second pause

// One order of commands, with whether the controller should be running at the end and which
// command it should report as its last.
struct RunSequence {
    const char* name;
    std::vector<int> steps;
    bool running;
    int last;
};

// Makes the framework print a failing case by its name.
void PrintTo(const RunSequence& c, std::ostream* os) { *os << c.name; }

class RunSequenceTest : public DeviceControllerTest, public ::testing::WithParamInterface<RunSequence> {};

// Any order of run commands ends in the state the last one asks for, and
// every call returns (each is bounded); the console then still works.
TEST_P(RunSequenceTest, EndsInTheStateTheLastCommandAsksFor)
{
    const RunSequence& c = GetParam();
    const char* names[] = {"None", "Start", "Stop", "Pause", "Resume", "Reset"};
    auto give = [&](int command) {
        bounded(names[command], [command] { testsupport::runCommand(command); });
    };
    // A generic device, which the end of a Reset's pause deletes (as does a
    // worker's end): its going marks that end.
    ASSERT_GE(addedId(-1), 0);
    bool reset = false; // a Reset that a running worker may carry out
    for (int step : c.steps) {
        if (step == Wait) {
            // Pacing, not a wait: the pause gives no sign of its start, and a
            // command before it ends the same way.
            std::this_thread::sleep_for(300ms);
            continue;
        }
        reset = reset || (step == RunReset && controller.running());
        give(step);
    }
    // A Reset ends about a second after the worker took it; its end must
    // not change the state.
    if (reset) {
        EXPECT_TRUE(testsupport::waitFor([&] { return controller.deviceCount() == 1; }))
            << "the Reset did not end: its devices are still there";
    }
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return controller.running() == c.running && controller.lastCommand() == c.last; }))
        << "running " << controller.running() << ", last command " << controller.lastCommand();

    // Stopped and started again, the console carries out a Reset.
    give(RunStop);
    give(RunStart);
    ASSERT_GE(addedId(-1), 0);
    recorder.clear();
    give(RunReset);
    auto ready = recorder.waitFor(MessageRecorder::ofType(MsgState, StateDeviceId), 3000ms);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->as<StateRecord>().state, RunNone);
    EXPECT_EQ(controller.deviceCount(), 1u);
}

// A finished Reset leaves RunNone as the last command. In ResetStart the Start comes during the
// pause and changes nothing, so RunNone is expected; in ResetStopStart the Stop ends the Reset
// early and the later Start stays the last command. In StopReset nothing runs that could finish
// the Reset, so RunReset remains, while Pause and Resume given when stopped leave RunStop in
// place.
INSTANTIATE_TEST_SUITE_P(
    Orders, RunSequenceTest,
    ::testing::Values(
        RunSequence{"ResetStopStart", {RunStart, RunReset, Wait, RunStop, RunStart}, true, RunStart},
        RunSequence{"ResetStop", {RunStart, RunReset, Wait, RunStop}, false, RunStop},
        RunSequence{"ResetPause", {RunStart, RunReset, Wait, RunPause}, true, RunPause},
        RunSequence{"ResetPauseResume", {RunStart, RunReset, Wait, RunPause, RunResume}, true, RunResume},
        RunSequence{"ResetResume", {RunStart, RunReset, Wait, RunResume}, true, RunResume},
        RunSequence{"ResetStart", {RunStart, RunReset, Wait, RunStart}, true, RunNone},
        RunSequence{"ResetReset", {RunStart, RunReset, Wait, RunReset}, true, RunNone},
        RunSequence{"ResetStopResetStart", {RunStart, RunReset, Wait, RunStop, RunReset, RunStart}, true, RunStart},
        RunSequence{"ResetStopStartAtOnce", {RunStart, RunReset, RunStop, RunStart}, true, RunStart},
        RunSequence{"StopStart", {RunStart, RunStop, RunStart}, true, RunStart},
        RunSequence{"StopStartStopStart", {RunStart, RunStop, RunStart, RunStop, RunStart}, true, RunStart},
        RunSequence{"PauseStopStart", {RunStart, RunPause, RunStop, RunStart}, true, RunStart},
        RunSequence{"PauseReset", {RunStart, RunPause, RunReset}, true, RunNone},
        RunSequence{"StopReset", {RunStart, RunStop, RunReset}, false, RunReset},
        RunSequence{"StopResetStart", {RunStart, RunStop, RunReset, RunStart}, true, RunStart},
        RunSequence{"PauseResumeWhileStopped", {RunStart, RunStop, RunPause, RunResume}, false, RunStop},
        RunSequence{"ResetBeforeStart", {RunReset, RunStart}, true, RunStart}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceControllerTest, ResetDeletesDevicesAfterAboutASecondAndDropsMessagesMeanwhile)
{
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    addedId(-1);
    addedId(-1);
    // The two devices just added and the state device.
    ASSERT_EQ(controller.deviceCount(), 3u);
    recorder.clear();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(testsupport::runCommand(RunReset), result::Done);
    // Pacing, not a wait: puts the requests inside the pause, which gives no sign of its start.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(testsupport::addDevice(-1), result::Done) << "requests still work during the reset";
    testsupport::reportPorts({3});

    auto ready = recorder.waitFor(MessageRecorder::ofType(MsgState, StateDeviceId), 3000ms);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->as<StateRecord>().state, RunNone);
    // The pause is about a second; 900 ms leaves room for timing differences but still fails a
    // Reset that acts at once.
    EXPECT_GE(ready->when - asked, 900ms);
    EXPECT_EQ(controller.deviceCount(), 1u) << "only the state device is left";
    // Builds a filter for messages of one type recorded before the Reset was reported done; the
    // time is copied into it.
    auto before = [&](int type) {
        return [=, when = ready->when](const testsupport::RecordedMessage& m) { return m.type == type && m.when < when; };
    };
    EXPECT_TRUE(recorder.all(before(MsgDeviceAdded)).empty());
    EXPECT_TRUE(recorder.all(before(MsgPortList)).empty());
    // The device added during the pause was deleted too, so id 0 is free again.
    EXPECT_EQ(addedId(-1), 0) << "numbering starts again";
}

TEST_F(DeviceControllerTest, EntrySurfaceResultCodes)
{
    // The generic rows below address device 0, which is the id the first device gets.
    addedId(-1);
    std::int32_t word = 1;
    std::string text = "COM1";
    PortEntries ports;
    struct Case {
        const char* what;
        tdi::UInt32 got;
        tdi::UInt32 expected;
    };
    // The calls run in row order while the table is being built, before the loop compares
    // anything. Id 42 belongs to no device, so those rows end in NoDevice whatever the property or
    // size.
    const Case cases[] = {
        {"unknown device", consoleSetProperty(42, PropRunCommand, 4, &word), result::NoDevice},
        {"unknown device get", consoleGetProperty(42, PropPortList, sizeof ports, &ports), result::NoDevice},
        {"unknown device param", consoleSetParam(42, 0, 4, &word), result::NoDevice},
        {"state: other property", consoleSetProperty(StateDeviceId, PropCommand, sizeof text, &text),
         result::NotSupported},
        {"state: null value", consoleSetProperty(StateDeviceId, PropRunCommand, 4, nullptr), result::BadValue},
        {"state: run command wrong size", consoleSetProperty(StateDeviceId, PropRunCommand, 2, &word), result::Done},
        {"state: get other property", consoleGetProperty(StateDeviceId, 5, sizeof ports, &ports),
         result::NotSupported},
        {"state: get null", consoleGetProperty(StateDeviceId, PropPortList, sizeof ports, nullptr), result::BadValue},
        {"state: set param", consoleSetParam(StateDeviceId, 1, 4, &word), result::Done},
        {"generic: unknown property", consoleSetProperty(0, 10, 4, &word), result::NotSupported},
        {"generic: null value", consoleSetProperty(0, PropCommand, sizeof text, nullptr), result::BadValue},
        {"generic: get", consoleGetProperty(0, 1, 4, &word), result::Done},
        {"generic: get null", consoleGetProperty(0, 1, 4, nullptr), result::BadValue},
        {"generic: set param", consoleSetParam(0, 1, 4, &word), result::Done},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The row with size 2 was answered with Done, so the result code alone would not show whether
    // the command was carried out.
    EXPECT_EQ(controller.lastCommand(), RunNone) << "a run command of the wrong size does nothing";
}

TEST_F(DeviceControllerTest, PortListIsCopiedInDiscoveryOrder)
{
    testsupport::reportPorts({3, 12, 201});
    auto m = recorder.waitFor(MessageRecorder::ofType(MsgPortList, StateDeviceId));
    ASSERT_TRUE(m);
    // Sorting by name would put COM12 and COM201 before COM3, so this order also shows that the
    // list is not sorted as text.
    const PortEntries expected{{"COM3", 3}, {"COM12", 12}, {"COM201", 201}};
    EXPECT_EQ(m->as<PortListRecord>().ports, expected);

    // Starts with an old entry to show that the list is replaced and not appended to.
    PortEntries ports{{"stale", 1}};
    ASSERT_EQ(consoleGetProperty(StateDeviceId, PropPortList, sizeof ports, &ports), result::Done);
    EXPECT_EQ(ports, expected);
    PortEntries untouched{{"stale", 1}};
    ASSERT_EQ(consoleGetProperty(StateDeviceId, PropPortList, 4, &untouched), result::Done);
    EXPECT_EQ(untouched.size(), 1u) << "another size does nothing";
}

// The whole chain: a port directory entry appears and vanishes, the monitor
// reports it, and a device whose open port vanished closes it.
TEST_F(DeviceControllerTest, PortDirectoryChangesReachTheClientAndCloseVanishedPorts)
{
    // Makes a filter for port lists that contain the name, or lack it when present is false. The
    // name is captured by copy, because the filter is used after this call has returned.
    auto hasPort = [](const std::string& name, bool present) {
        return [=](const testsupport::RecordedMessage& m) {
            if (m.type != MsgPortList)
                return false;
            const auto& ports = m.as<PortListRecord>().ports;
            bool found = std::any_of(ports.begin(), ports.end(), [&](const PortEntry& e) { return e.name == name; });
            return found == present;
        };
    };
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    ASSERT_GE(addedId(-1), 0);

    auto pty = std::make_unique<testsupport::PtyPair>(7);
    // The open has to wait until the monitor has reported the port.
    ASSERT_TRUE(recorder.waitFor(hasPort("COM7", true), 5000ms)) << "arrival reported";
    ASSERT_EQ(testsupport::openPort(0, "COM7"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM7")));

    // Only the directory entry goes; the pty keeps both its ends open, so the close expected below
    // must come from the changed port list and not from a hang-up.
    pty->unlink();
    ASSERT_TRUE(recorder.waitFor(hasPort("COM7", false), 5000ms)) << "removal reported";
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, ""), 2000ms)) << "vanished port closed";
}

// The ports present when the console starts are listed by its first probe,
// made at once rather than after a poll interval (about a second).
TEST_F(DeviceControllerTest, PortsPresentAtStartAreListedAtOnce)
{
    // Has to exist before the Start, so that the first probe can find it.
    testsupport::PtyPair pty(8);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    auto listed = recorder.waitFor(
        [](const testsupport::RecordedMessage& m) {
            if (m.type != MsgPortList)
                return false;
            const auto& ports = m.as<PortListRecord>().ports;
            return std::any_of(ports.begin(), ports.end(), [](const PortEntry& e) { return e.name == "COM8"; });
        },
        3000ms);
    ASSERT_TRUE(listed);
    // Half a second is well under the poll interval, so a list that came with the second probe
    // would fail.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(listed->when - started).count(), 500);
}

// A client that stops watching the ports keeps the list it has, and still
// hears of its own line going away.
TEST_F(DeviceControllerTest, AClientThatStopsWatchingThePortsKeepsItsListAndLine)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--port", "11"});
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::ofType(MsgPortList, StateDeviceId), 3000ms));
    ASSERT_GE(addedId(-1), 0);
    ASSERT_EQ(testsupport::openPort(0, "COM11"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM11")));
    std::int32_t off = 0, on = 1;
    EXPECT_EQ(consoleSetProperty(StateDeviceId, PropWatchPorts, sizeof on, &on), result::BadValue);
    ASSERT_EQ(consoleSetProperty(StateDeviceId, PropWatchPorts, sizeof off, &off), result::Done);

    testsupport::PtyPair later(12);
    EXPECT_FALSE(recorder.waitFor(
        [](const testsupport::RecordedMessage& m) {
            if (m.type != MsgPortList)
                return false;
            const auto& ports = m.as<PortListRecord>().ports;
            return std::any_of(ports.begin(), ports.end(), [](const PortEntry& e) { return e.name == "COM12"; });
        },
        1500ms))
        << "a port that came is not listed";
    PortEntries ports;
    ASSERT_EQ(consoleGetProperty(StateDeviceId, PropPortList, sizeof ports, &ports), result::Done);
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [](const PortEntry& e) { return e.name == "COM11"; }));

    sim.signal(SIGUSR1); // the simulator's line goes away
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, "COM11"), 3000ms)) << "the lost line is told";
}

TEST_F(DeviceControllerTest, PauseStopsRoundsAndLosesBytesUntilResume)
{
    testsupport::PtyPair pty(9);
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    ASSERT_TRUE(recorder.waitForPort("COM9"));
    ASSERT_GE(addedId(-1), 0);
    ASSERT_EQ(testsupport::openPort(0, "COM9"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM9")));

    ASSERT_EQ(testsupport::runCommand(RunPause), result::Done);
    std::int32_t any = 1;
    // The request is accepted during the pause, but its port state message may come only after the
    // Resume.
    ASSERT_EQ(consoleSetProperty(0, PropClosePort, sizeof any, &any), result::Done);
    // This is a complete reply, of the same form as the one sent after the reopening, so it would
    // yield a data line if it were read.
    pty.write("lost\r\nCOMMAND SUCCESSFUL\r\n01 \rModel372>");
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgPortState, 0), 500ms)) << "no rounds while paused";
    EXPECT_FALSE(recorder.waitFor(MessageRecorder::ofType(MsgReply, 0), 10ms)) << "bytes while paused are lost";

    // Resume: the pending close is carried out; reopen and talk again.
    ASSERT_EQ(testsupport::runCommand(RunResume), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, "")));
    ASSERT_EQ(testsupport::openPort(0, "COM9"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM9")));
    // The number differs from the 01 lost during the pause, so the reply checked below cannot be
    // the earlier one arriving late.
    pty.write("x\r\nCOMMAND SUCCESSFUL\r\n02 \rModel372>");
    auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine));
    ASSERT_TRUE(data);
    // The data line ends before the carriage return and keeps its trailing blank.
    EXPECT_EQ(data->replyText(), "02 ");
}

// Ports read on a common tick: the interval is checked, and a module on a
// port opened afterwards answers and is told when its line goes away, as on
// a port read as its bytes arrive.
TEST_F(DeviceControllerTest, PortsReadOnATickAnswerAndTellTheirLineGoing)
{
    testsupport::ModsimProcess sim({"--board", "kmx", "--port", "13"});
    ASSERT_EQ(testsupport::runCommand(RunStart), result::Done);
    ASSERT_TRUE(recorder.waitForPort("COM13"));
    for (std::int32_t bad : {-1, 1000001}) {
        EXPECT_EQ(consoleSetProperty(StateDeviceId, PropReadInterval, sizeof bad, &bad), result::BadValue) << bad;
    }
    const std::int16_t shortValue = 1000;
    EXPECT_EQ(consoleSetProperty(StateDeviceId, PropReadInterval, sizeof shortValue, const_cast<std::int16_t*>(&shortValue)),
              result::BadValue);
    std::int32_t interval = 1000;
    ASSERT_EQ(consoleSetProperty(StateDeviceId, PropReadInterval, sizeof interval, &interval), result::Done);

    ASSERT_GE(addedId(-1), 0);
    ASSERT_EQ(testsupport::openPort(0, "COM13"), result::Done);
    ASSERT_TRUE(recorder.waitFor(MessageRecorder::portState(0, true, "COM13")));
    ASSERT_EQ(testsupport::sendCommand(0, "v 39 F0 0004\r\n"), result::Done);
    const auto data = recorder.waitFor(MessageRecorder::reply(0, ReplyDataLine), 3000ms);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->replyText().size(), 12u) << data->replyText(); // four bytes, "XX " each

    sim.signal(SIGUSR1); // the simulator's line goes away
    EXPECT_TRUE(recorder.waitFor(MessageRecorder::portState(0, false, "COM13"), 3000ms)) << "the lost line is told";
    interval = 0;
    EXPECT_EQ(consoleSetProperty(StateDeviceId, PropReadInterval, sizeof interval, &interval), result::Done);
}

} // namespace
