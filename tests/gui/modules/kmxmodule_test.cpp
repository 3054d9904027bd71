// A 372-KMX module against the real console and varen-modsim on a pty.

#include "consolefixture.h"
#include "modulerecorder.h"

#include "module372kmx.h"
#include "modsimprocess.h"
#include "ptypair.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace guitest;

namespace {

const QString Probe = QStringLiteral("w 43 01 01 01\r\n");

// The reply text of a command: model name, CR LF, the command, the data bytes
// (the simulator's data line: two hex digits and a blank per byte).
bool isReplyTo(const QString& reply, const QString& command, int byteCount, bool mayFail = false)
{
    const QString head = QStringLiteral("372-KMX\r\n") + command;
    if (!reply.startsWith(head))
        return false;
    const QString bytes = reply.mid(head.size());
    static const QRegularExpression hexBytes(QStringLiteral("^([0-9A-F]{2} )*$"));
    // Some pages answer with an empty data line.
    return hexBytes.match(bytes).hasMatch() && (bytes.size() == 3 * byteCount || (mayFail && bytes.isEmpty()));
}

} // namespace

class KmxModuleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fixture;
    ModuleBasePtr module;
    std::unique_ptr<ModuleRecorder> recorder;
    int nextPort = 201;

    // A new module with a recorder; the port is offered afterwards.
    void makeModule()
    {
        module = fixture->createModule(Module372KMX::DeviceKind);
        QVERIFY(module);
        recorder = std::make_unique<ModuleRecorder>(*module);
    }

    std::unique_ptr<testsupport::ModsimProcess> startSim(int port, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"--board", "kmx", "--port", std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<testsupport::ModsimProcess>(args);
    }

    // Offers the port to the module, as a page does, once the console lists it.
    bool choosePort(const QString& name)
    {
        if (!fixture->waitForPort(name))
            return false;
        module->onSetSerialPort(name);
        return true;
    }

    bool waitForStatus(EBoardStatus status, int timeoutMs = 10000)
    {
        return waitUntil([&] { return module->boardState() == status; }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<ConsoleFixture>();
        QVERIFY(waitUntil([&] { return fixture->started(); }));
    }

    void cleanup()
    {
        fixture->retire(module);
        recorder.reset();
        module.reset();
    }

    void cleanupTestCase() { fixture.reset(); }

    void connectsAndCyclesTheFortyDefaultReads()
    {
        makeModule();
        const int port = nextPort++;
        auto sim = startSim(port);
        const QString name = QString::fromStdString(sim->portName());
        QVERIFY(choosePort(name));
        QVERIFY(waitForStatus(EBoardStatus::Connected));

        // The first choice of the port opens it with the module's line settings.
        QVERIFY(!recorder->requests.isEmpty());
        const Request& open = recorder->requests.first();
        QCOMPARE(open.property, tdi::UInt32(console::PropOpenPort));
        QCOMPARE(QString::fromStdString(open.config.portName), name);
        QCOMPARE(open.config.baudRate, 115200);
        QCOMPARE(open.config.processorType, 0);
        QCOMPARE(module->selectedPortName(), name);

        QCOMPARE(recorder->commands(), QStringList{Probe});
        QCOMPARE(recorder->statuses.size(), 2);
        QCOMPARE(recorder->statuses[0].value, EBoardStatus::Connecting);
        QCOMPARE(recorder->statuses[1].value, EBoardStatus::Connected);
        QCOMPARE(recorder->infos.first().value, QStringLiteral("Attempting Connection..."));
        QVERIFY2(recorder->replies.isEmpty(), "the probe's answer is not a reply for the pages");

        module->onStartDataRefresh({});
        QVERIFY(waitUntil([&] { return recorder->replies.size() >= 41; }, 20000));
        for (int i = 0; i < 41; ++i) {
            const QString command = QStringLiteral("v %1 00 0100\r\n").arg(38 + i % 40);
            QVERIFY2(isReplyTo(recorder->replies[i], command, 256, true), qPrintable(recorder->replies[i].left(30)));
        }
        // Each data line comes with its result line; the probe's result line came first.
        QVERIFY(recorder->results.size() >= 42);
        for (int i = 0; i < 42; ++i)
            QVERIFY2(recorder->results[i].startsWith(QStringLiteral("COMMAND ")), qPrintable(recorder->results[i]));
        QCOMPARE(recorder->commands().mid(1, 41).first(), QStringLiteral("v 38 00 0100\r\n"));
        QCOMPARE(recorder->commands().mid(1, 41).at(39), QStringLiteral("v 77 00 0100\r\n"));

        module->onStopDataRefresh();
        const int replies = recorder->replies.size();
        const int events = recorder->events.size();
        // A page command queued behind the read on the line: once its reply
        // is in, a refresh still running would have sent its next read.
        const QString marker = QStringLiteral("v 40 00 0010\r\n");
        module->on_execcmd(marker);
        QTRY_VERIFY2_WITH_TIMEOUT(recorder->events.contains("reply:" + marker), "the page command after the stop got no reply",
                                  30000);
        QVERIFY2(recorder->replies.size() <= replies + 2, "the refresh stops with the reply on the line");
        QVERIFY2(isReplyTo(recorder->replies.last(), marker, 16), qPrintable(recorder->replies.last().left(30)));
        QStringList sent;
        for (const QString& event : recorder->events.mid(events))
            if (event.startsWith(QLatin1String("send:")))
                sent << event;
        QCOMPARE(sent, QStringList{"send:" + marker});
    }

    void silentPortAlternatesConnectingAndUnavailable_data()
    {
        QTest::addColumn<bool>("barePty");
        QTest::newRow("varen-modsim --fault silent") << false;
        QTest::newRow("bare pty") << true;
    }

    void silentPortAlternatesConnectingAndUnavailable()
    {
        QFETCH(bool, barePty);
        makeModule();
        const int port = nextPort++;
        std::unique_ptr<testsupport::ModsimProcess> sim;
        std::unique_ptr<testsupport::PtyPair> pty;
        if (barePty)
            pty = std::make_unique<testsupport::PtyPair>(port);
        else
            sim = startSim(port, {"--fault", "silent"});
        QVERIFY(choosePort(QStringLiteral("COM%1").arg(port)));

        // The module runs on this thread: let it probe before reading the line.
        QVERIFY(waitUntil([&] { return !recorder->statuses.isEmpty(); }));
        if (pty)
            QCOMPARE(QString::fromStdString(pty->read(Probe.size(), std::chrono::milliseconds(5000))), Probe);

        // Connecting, Unavailable, Connecting, Unavailable, about 2500 ms apart.
        QVERIFY(waitUntil([&] { return recorder->statuses.size() >= 4; }, 15000));
        const auto& statuses = recorder->statuses;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(statuses[i].value, i % 2 ? EBoardStatus::Unavailable : EBoardStatus::Connecting);
        for (int i = 1; i < 4; ++i) {
            const qint64 gap = statuses[i].ms - statuses[i - 1].ms;
            QVERIFY2(gap > 2000 && gap < 4500, qPrintable(QString::number(gap)));
        }
        QStringList texts;
        for (const auto& info : recorder->infos)
            texts << info.value;
        QCOMPARE(texts.mid(0, 4), (QStringList{"Attempting Connection...", "Command Timed Out",
                                               "Attempting Connection...", "Command Timed Out"}));
        QCOMPARE(recorder->commands().mid(0, 2), (QStringList{Probe, Probe}));
    }

    void vanishingSimulatorIsLostAndReconnectsOnItsReturn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("vanishes and comes back") << QStringLiteral("vanish");
        QTest::newRow("killed, started again") << QStringLiteral("kill");
        QTest::newRow("killed, replaced at once") << QStringLiteral("replace");
    }

    // The simulator's line goes away: it closes it and removes its entry, or
    // it is killed (the entry stays behind) and started again later or at
    // once. The module is lost and connects again under the same name.
    void vanishingSimulatorIsLostAndReconnectsOnItsReturn()
    {
        QFETCH(QString, how);
        makeModule();
        const int port = nextPort++;
        auto sim = startSim(port);
        const QString name = QString::fromStdString(sim->portName());
        QVERIFY(choosePort(name));
        QVERIFY(waitForStatus(EBoardStatus::Connected));
        module->onStartDataRefresh({});
        QVERIFY(waitUntil([&] { return recorder->replies.size() >= 3; }));

        if (how == QLatin1String("vanish")) {
            sim->signal(SIGUSR1); // closes the line and removes its entry
        } else {
            sim->signal(SIGKILL);
            sim->stop();
            if (how == QLatin1String("replace"))
                sim = startSim(port);
        }
        QVERIFY(waitForStatus(EBoardStatus::Lost));
        if (how != QLatin1String("replace")) {
            QVERIFY(fixture->waitForPort(name, false));
            if (how == QLatin1String("vanish"))
                sim->signal(SIGUSR2); // back under the same name
            else
                sim = startSim(port);
        }
        QVERIFY(fixture->waitForPort(name));
        QVERIFY(waitForStatus(EBoardStatus::Connected, 15000));
        // Reopened afresh: a second open of the same port.
        int opens = 0;
        for (const auto& request : recorder->requests)
            opens += request.property == console::PropOpenPort && request.config.portName == name.toStdString();
        QCOMPARE(opens, 2);

        // The loss emptied the refresh list; a page command after the
        // reconnect gets its reply (the dropped refresh reply is not
        // carried over to it).
        recorder->replies.clear();
        module->on_execcmd(QStringLiteral("v 40 00 0010\r\n"));
        QVERIFY(waitUntil([&] { return !recorder->replies.isEmpty(); }));
        QVERIFY(isReplyTo(recorder->replies.first(), QStringLiteral("v 40 00 0010\r\n"), 16));
    }

    void portDeselectedAndChosenAgainReconnects_data()
    {
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("idle, quick return") << false << 200;
        QTest::newRow("refreshing, quick return") << true << 200;
        QTest::newRow("refreshing, return after the loss retry") << true << ModuleBase::LostRetryMs + 1000;
    }

    // Offline mode and back: the port is deselected ("<None>" closes it) and
    // then chosen again; the module reconnects on the reopened port.
    void portDeselectedAndChosenAgainReconnects()
    {
        QFETCH(bool, refreshing);
        QFETCH(int, pauseMs);
        makeModule();
        auto sim = startSim(nextPort++);
        const QString name = QString::fromStdString(sim->portName());
        QVERIFY(choosePort(name));
        QVERIFY(waitForStatus(EBoardStatus::Connected));
        if (refreshing) {
            module->onStartDataRefresh({});
            QVERIFY(waitUntil([&] { return recorder->replies.size() >= 2; }));
        }

        module->onSetSerialPort(QStringLiteral("<None>"));
        QVERIFY(waitUntil([&] { return module->portState() == EPortStatus::Invalid; }));
        QCOMPARE(module->boardState(), EBoardStatus::Lost);
        QTest::qWait(pauseMs); // the time away is the case under test (before or after the loss retry), not a wait

        module->onSetSerialPort(name);
        QVERIFY(waitUntil([&] { return module->portState() == EPortStatus::Open; }));
        QVERIFY(waitForStatus(EBoardStatus::Connected, ModuleBase::LostRetryMs + 5000));

        recorder->replies.clear();
        module->on_execcmd(QStringLiteral("v 40 00 0010\r\n"));
        QVERIFY(waitUntil([&] { return !recorder->replies.isEmpty(); }));
        QVERIFY(isReplyTo(recorder->replies.first(), QStringLiteral("v 40 00 0010\r\n"), 16));
    }

    void pageCommandOnABusyLineIsQueuedUntilTheLineFrees()
    {
        makeModule();
        auto sim = startSim(nextPort++);
        QVERIFY(choosePort(QString::fromStdString(sim->portName())));
        QVERIFY(waitForStatus(EBoardStatus::Connected));
        recorder->events.clear();

        const QString first = QStringLiteral("v 39 00 0010\r\n");
        const QString second = QStringLiteral("v 41 00 0020\r\n");
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QStringLiteral("Warning: '") + first +
                                        QStringLiteral("' incomplete, queueing command for later execution")));
        module->on_execcmd(first);
        module->on_execcmd(second);
        QCOMPARE(recorder->events, QStringList{"send:" + first});

        QVERIFY(waitUntil([&] { return recorder->replies.size() >= 2; }));
        QCOMPARE(recorder->events,
                 (QStringList{"send:" + first, "reply:" + first, "send:" + second, "reply:" + second}));
        QVERIFY(isReplyTo(recorder->replies[0], first, 16));
        QVERIFY(isReplyTo(recorder->replies[1], second, 32));
    }

    // The simulator stopped past the refresh time-out: the command goes
    // again, and both answers to it come once it runs on. Neither is handed
    // on under the next command; every page carries its own number in
    // register FF, so a reply under another page's command shows.
    void aReplyAfterTheTimeOutNeverAnswersTheNextCommand()
    {
        makeModule();
        auto sim = startSim(nextPort++, {"--line-rate", "115200", "--profile", VAREN_MODSIM_PROFILES "/page-stamps.json"});
        QVERIFY(choosePort(QString::fromStdString(sim->portName())));
        QVERIFY(waitForStatus(EBoardStatus::Connected));
        module->onStartDataRefresh({});
        QVERIFY(waitUntil([&] { return recorder->replies.size() >= 3; }));

        QSignalSpy missed(module.get(), &ModuleBase::refreshReplyMissed);
        sim->signal(SIGSTOP);
        // Stopped past the refresh time-out: the module has sent the command again.
        QVERIFY2(missed.wait(ModuleBase::RefreshTimeoutMs + 30000), "the stalled read never timed out");
        sim->signal(SIGCONT);
        const int before = recorder->replies.size();
        QVERIFY(waitUntil([&] { return recorder->replies.size() >= before + 45; }, 30000));
        module->onStopDataRefresh();

        const QStringList sent = recorder->commands();
        QVERIFY2(std::adjacent_find(sent.begin(), sent.end()) != sent.end(), "the stalled command went again");
        int stamped = 0;
        for (const QString& reply : recorder->replies) {
            const QString command = reply.section(QStringLiteral("\r\n"), 1, 1); // v PP 00 0100
            const QString bytes = reply.section(QStringLiteral("\r\n"), 2);
            if (bytes.isEmpty())
                continue; // a page with no device behind it
            QVERIFY2(bytes.size() == 3 * 256, qPrintable(command + QStringLiteral(": ") + bytes.left(30)));
            QVERIFY2(bytes.mid(3 * 0xFF, 2) == command.mid(2, 2),
                     qPrintable(command + QStringLiteral(" carries page ") + bytes.mid(3 * 0xFF, 2)));
            ++stamped;
        }
        QVERIFY2(stamped >= 30, qPrintable(QString::number(stamped)));
    }

    void refreshRestartedWithANewListDropsTheReplyOnTheLine()
    {
        makeModule();
        auto sim = startSim(nextPort++);
        QVERIFY(choosePort(QString::fromStdString(sim->portName())));
        QVERIFY(waitForStatus(EBoardStatus::Connected));
        recorder->events.clear();

        const QString a = QStringLiteral("v 50 00 0010\r\n");
        const QString b = QStringLiteral("v 51 00 0008\r\n");
        module->onStartDataRefresh({});        // "v 38 00 0100" goes on the line
        module->onStartDataRefresh({a.toStdString(), b.toStdString()}); // before its reply
        QVERIFY(waitUntil([&] { return recorder->replies.size() >= 3; }));
        module->onStopDataRefresh();

        QStringList sent, answered;
        for (const QString& event : recorder->events)
            (event.startsWith("send:") ? sent : answered) << event.section(':', 1);
        // The reply to "v 38" is dropped; the new list starts from its first command.
        QCOMPARE(sent.mid(0, 4), (QStringList{"v 38 00 0100\r\n", a, b, a}));
        QCOMPARE(answered.mid(0, 3), (QStringList{a, b, a}));
        QVERIFY(isReplyTo(recorder->replies[0], a, 16));
        QVERIFY(isReplyTo(recorder->replies[1], b, 8));
    }
};

QTEST_GUILESS_MAIN(KmxModuleTest)
#include "kmxmodule_test.moc"
