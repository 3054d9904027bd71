// The client bridge: registration, request forwarding and message routing.
// The console is not started here; messages are handed to the client as the
// console would hand them, from this thread or from another one.

#include "consolefixture.h"
#include "modulerecorder.h"

#include "module372kmx.h"

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "ptypair.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <thread>

using namespace guitest;

namespace {

// A result-line reply together with the buffer it points to. record.data points into this same
// object, so a copy would still refer to the original's bytes. The text must fit in 64 bytes with
// its terminator, since strcpy does not check.
struct ResultLine {
    explicit ResultLine(const char* text)
    {
        std::strcpy(bytes, text);
        record.header.kind = console::ReplyResultLine;
        record.length = static_cast<std::uint16_t>(std::strlen(text));
        record.data = bytes;
    }
    console::ReplyRecord record;
    char bytes[64] = {};
};

} // namespace

class ClientTest : public QObject {
    Q_OBJECT

private:
    gui::ConsoleThread thread;
    std::shared_ptr<TestManager> manager;
    std::unique_ptr<gui::Client> client;

    // Registers a module as the application would and waits for the manager to receive something
    // new, which shows that the client has handled the signal. A module passed in is registered as
    // it is; otherwise a new one is made with the given id.
    ModuleBasePtr registerModule(tdi::UInt16 id, ModuleBasePtr module = nullptr)
    {
        if (!module)
            module = std::make_shared<Module372KMX>(TestManager::descriptorFor(4), id);
        manager->modules.push_back(module);
        // Taken before the signal, so that the arrival counts however soon it comes.
        const int before = manager->received.size();
        emit manager->moduleAdded(module); // queued into the console thread
        waitUntil([&] { return manager->received.size() > before; });
        return module;
    }

    // Hands the client a reply for the device from another thread, as the
    // console does: a receiver on this thread gets it queued, after whatever
    // the client was handed before.
    void replyFromConsoleThread(int device, const char* text)
    {
        std::thread producer([&] {
            ResultLine line(text);
            client->onMessage(device, console::MsgReply, sizeof(console::ReplyRecord), &line.record);
        });
        producer.join();
    }

    int countOf(tdi::UInt32 type) const
    {
        int n = 0;
        for (const auto& message : manager->received)
            n += message.type == type;
        return n;
    }

private slots:
    void initTestCase()
    {
        // Queued signals can carry only types known to the meta-object system, so this comes
        // before anything is emitted.
        registerMetaTypes();
        thread.start();
        manager = std::make_shared<TestManager>();
        client = std::make_unique<gui::Client>(&thread, manager);
        // The client lives in the console thread, so slots queued to it run there and not on the
        // test's thread.
        QCOMPARE(client->thread(), &thread);
    }

    // The thread ends before the client is deleted: an object of another thread must not be
    // destroyed while that thread may still be running its slots.
    void cleanupTestCase()
    {
        thread.quit();
        thread.wait(5000);
        client.reset();
    }

    void registrationPostsMessage3ToTheManager()
    {
        manager->received.clear();
        ModuleBasePtr module = registerModule(5);
        QCOMPARE(manager->received.size(), 1);
        QCOMPARE(manager->received[0].type, tdi::UInt32(console::MsgModuleRegistered));
        QCOMPARE(manager->received[0].size, tdi::UInt32(4));
        QCOMPARE(manager->received[0].registeredId, 5);
        // 0xFFFF, the state device, is listed without any module having been registered for it.
        QCOMPARE(client->deviceIds(), (std::vector<tdi::UInt16>{5, 0xFFFF}));
    }

    void messagesAreRoutedByDeviceId()
    {
        ModuleBasePtr module = registerModule(6);
        ModuleRecorder recorder(*module);
        manager->received.clear();

        ResultLine line("COMMAND SUCCESSFUL");
        client->onMessage(6, console::MsgReply, sizeof(console::ReplyRecord), &line.record);
        QCOMPARE(recorder.results, QStringList{"COMMAND SUCCESSFUL"}); // on its own thread: at once

        replyFromConsoleThread(77, "COMMAND SUCCESSFUL"); // unknown id
        // A reply for the module handed over after it comes after anything the unknown one could cause.
        replyFromConsoleThread(6, "COMMAND FAILED");
        QTRY_VERIFY2_WITH_TIMEOUT(recorder.results.size() >= 2, "the reply after the unknown id's never came", 30000);
        QCOMPARE(recorder.results, (QStringList{"COMMAND SUCCESSFUL", "COMMAND FAILED"}));

        console::StateRecord state;
        state.state = console::RunStart;
        client->onMessage(0xFFFF, console::MsgState, sizeof(state), &state);
        QCOMPARE(countOf(console::MsgState), 1);
        QCOMPARE(manager->received.last().state, int(console::RunStart));
    }

    void aQueuedMessageCarriesItsOwnCopy()
    {
        ModuleBasePtr module = registerModule(8);
        ModuleRecorder recorder(*module);
        // The producer reuses its record and buffer at once, as the console does.
        std::thread producer([&] {
            ResultLine line("COMMAND SUCCESSFUL");
            client->onMessage(8, console::MsgReply, sizeof(console::ReplyRecord), &line.record);
            // The new text is 29 characters long and the length is set to match, so a client that
            // had kept the pointers would deliver this text.
            std::strcpy(line.bytes, "OVERWRITTEN BY THE NEXT REPLY");
            line.record.length = 29;
        });
        // Joining runs no event loop, so the delivery is still pending afterwards, while the
        // producer's line is already destroyed.
        producer.join();
        QVERIFY(recorder.results.isEmpty()); // queued to this thread
        QVERIFY(waitUntil([&] { return !recorder.results.isEmpty(); }));
        QCOMPARE(recorder.results, QStringList{"COMMAND SUCCESSFUL"});
    }

    void requestsAreExecutedAndConsoleMessagesReachTheManager()
    {
        // A port list from the console's port discovery, through the client.
        std::vector<int> ports{10, 3};
        console::DeviceController::instance().onUsbChange(0, 0, ports);
        // Two ports give three names: "<None>" comes first, then the ports in the order reported,
        // not sorted.
        QVERIFY(waitUntil([&] { return manager->ports.size() == 3; }));
        QCOMPARE(manager->ports, (QStringList{"<None>", "COM10", "COM3"}));

        // getProperty 0 on the state device, executed in the console thread.
        console::PortEntries entries;
        // Only the address of entries travels with the signal, and the size is that of the
        // container object, not of its contents. The console thread fills it later, hence the wait
        // before reading.
        emit manager->getProperty(0xFFFF, console::PropPortList, sizeof(entries), &entries);
        QVERIFY(waitUntil([&] { return entries.size() == 2; }));
        QCOMPARE(entries[0].name, std::string("COM10"));
        QCOMPARE(entries[1].number, 3);
    }

    void newProjectDropsTheOldDevices()
    {
        ModuleBasePtr module = registerModule(9);
        ModuleRecorder recorder(*module);
        QVERIFY(QMetaObject::invokeMethod(client.get(), "onNewProject", Qt::BlockingQueuedConnection));
        QCOMPARE(client->deviceIds(), (std::vector<tdi::UInt16>{0xFFFF}));

        manager->received.clear();
        replyFromConsoleThread(9, "COMMAND SUCCESSFUL");
        // The state device's message, handed over after it from the same
        // thread, comes after anything the dropped id's reply could cause.
        std::thread producer([&] {
            console::StateRecord state;
            client->onMessage(0xFFFF, console::MsgState, sizeof(state), &state);
        });
        producer.join();
        QTRY_VERIFY2_WITH_TIMEOUT(countOf(console::MsgState) == 1, "the state message never reached the manager", 30000);
        QVERIFY(recorder.results.isEmpty());

        ResultLine line("COMMAND SUCCESSFUL");

        // Registered again, the id is routed again.
        registerModule(9, module);
        client->onMessage(9, console::MsgReply, sizeof(console::ReplyRecord), &line.record);
        QCOMPARE(recorder.results, QStringList{"COMMAND SUCCESSFUL"});
    }

    // A command is written on the sender's thread: it reaches the line while
    // the console thread is busy. Behind a request still queued there, it
    // waits its turn.
    void commandsAreWrittenOnTheSendersThreadInTheirTurn()
    {
        testsupport::PtyPair pty(12);
        std::vector<int> ports{12};
        console::DeviceController::instance().onUsbChange(0, 0, ports);
        console::AddDeviceRequest add{40, 4, nullptr};
        // Called directly on this thread, past the client, so the device exists before its module
        // is registered under the same id.
        QCOMPARE(consoleSetProperty(console::StateDeviceId, console::PropAddDevice, sizeof add, &add),
                 console::result::Done);
        ModuleBasePtr module = registerModule(40);
        console::PortConfiguration config;
        config.processorType = 0;
        config.portName = pty.portName();
        QCOMPARE(consoleSetProperty(40, console::PropOpenPort, sizeof config, &config), console::result::Done);

        QSemaphore release;
        // Holds not yet let go. The clean-up below releases exactly this many, which is none after
        // a full run.
        int held = 0;
        auto holdConsoleThread = [&] {
            ++held;
            // Queued to the client's thread, where it blocks in acquire: whatever is queued there
            // afterwards waits for a release.
            QMetaObject::invokeMethod(client.get(), [&release] { release.acquire(); }, Qt::QueuedConnection);
        };
        auto letGo = [&] {
            --held;
            release.release();
        };
        // A failed check returns early: the console thread must not stay held.
        const std::shared_ptr<void> atEnd(nullptr, [&](void*) { release.release(held); });
        std::string command = "v 42 00 0001\r\n";
        holdConsoleThread();
        emit module->setProperty(40, console::PropCommand, sizeof command, &command);
        // The 14 bytes arrive while the console thread is still blocked, so they were written from
        // the emitting thread.
        QCOMPARE(pty.read(command.size(), std::chrono::milliseconds(2000)), command);
        letGo();

        std::int32_t baud = 115200;
        std::string next = "v 43 00 0001\r\n";
        holdConsoleThread();
        // This request has to wait behind the hold. The command after it must not overtake it, or
        // it would go out before the baud rate is set.
        emit module->setProperty(40, console::PropBaudRate, sizeof baud, &baud);
        emit module->setProperty(40, console::PropCommand, sizeof next, &next);
        // Nothing may reach the line within 300 ms; once let go, the console thread works off both
        // requests and the command appears.
        QCOMPARE(pty.readFor(std::chrono::milliseconds(300)), std::string());
        letGo();
        QCOMPARE(pty.read(next.size(), std::chrono::milliseconds(2000)), next);

        std::int32_t any = 0;
        // Removes the device while the pty still exists, since the console outlasts this test.
        consoleSetProperty(40, console::PropRemoveDevice, sizeof any, &any);
    }

    void registeredNamesWorkQueuedAndByName()
    {
        auto module = std::make_shared<Module372KMX>(TestManager::descriptorFor(4), 11);
        ModuleRecorder recorder(*module);
        ResultLine line("COMMAND FAILED");
        QVERIFY(QMetaObject::invokeMethod(module.get(), "onMessage", Qt::QueuedConnection,
                                          Q_ARG(tdi::UInt32, console::MsgReply),
                                          Q_ARG(tdi::UInt32, sizeof(console::ReplyRecord)),
                                          Q_ARG(void*, &line.record)));
        QVERIFY(waitUntil([&] { return !recorder.results.isEmpty(); }));
        QCOMPARE(recorder.results.first(), QStringLiteral("COMMAND FAILED"));

        manager->received.clear();
        QVERIFY(QMetaObject::invokeMethod(client.get(), "onModuleAdded", Qt::QueuedConnection,
                                          Q_ARG(ModuleBasePtr, module)));
        QVERIFY(waitUntil([&] { return countOf(console::MsgModuleRegistered) == 1; }));

        QSignalSpy statuses(module.get(), &ModuleBase::boardStatusUpdated);
        QSignalSpy ports(module.get(), &ModuleBase::portStatus);
        QVERIFY(statuses.isValid() && ports.isValid());
        std::vector<std::string> commands{"v 38 00 0100\r\n"};
        QVERIFY(QMetaObject::invokeMethod(module.get(), "onStartDataRefresh", Qt::QueuedConnection,
                                          Q_ARG(std::vector<std::string>, commands)));
        // A call queued after it runs after it: the queued refresh has run
        // (on a module not connected it asks for nothing).
        bool after = false;
        QMetaObject::invokeMethod(module.get(), [&after] { after = true; }, Qt::QueuedConnection);
        QTRY_VERIFY2_WITH_TIMEOUT(after, "the call queued after the refresh start never ran", 30000);
        QVERIFY(statuses.isEmpty() && ports.isEmpty());
    }
};

// Queued delivery needs an event loop but no display, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(ClientTest)
#include "client_test.moc"
