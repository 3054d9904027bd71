// ModuleBase's rules on their own: the module's requests are recorded as
// they are made and the console's messages are handed to it directly.

#include "consolefixture.h" // waitUntil
#include "modulemessages.h"
#include "modulerecorder.h"
#include "testmanager.h"

#include "module372kmx.h"
#include "module386pbu.h"

#include "channels/portproblem.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>

using namespace guitest;

namespace {

const QStringList Ports{"<None>", "COM1", "COM3"};

} // namespace

class ModuleBaseTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Module372KMX> module;
    std::unique_ptr<ModuleRecorder> recorder;

    // A 372-KMX module on COM3 whose probe has been answered.
    void connectModule()
    {
        module->setPorts(Ports);
        module->onSetSerialPort("COM3");
        sendPortState(*module, true, "COM3");
        sendReply(*module, console::ReplyDataLine, "00 ");
        QCOMPARE(module->boardState(), EBoardStatus::Connected);
        recorder->clear();
    }

private slots:
    void initTestCase() { registerMetaTypes(); }

    void init()
    {
        module = std::make_unique<Module372KMX>(TestManager::descriptorFor(4), 2);
        recorder = std::make_unique<ModuleRecorder>(*module);
    }

    void cleanup()
    {
        recorder.reset();
        module.reset();
    }

    void choosingAPortSendsOpenChangeOrClose()
    {
        module->settings->baudrate = 9600;
        module->setPorts(Ports);
        module->onSetSerialPort("COM1");
        QCOMPARE(recorder->requests.size(), 1);
        QCOMPARE(recorder->requests[0].property, tdi::UInt32(console::PropOpenPort));
        QCOMPARE(recorder->requests[0].config.portName, std::string("COM1"));
        QCOMPARE(recorder->requests[0].config.baudRate, 9600);
        QCOMPARE(recorder->requests[0].config.processorType, 0);
        QCOMPARE(recorder->requests[0].config.characterSize, 8);
        QCOMPARE(recorder->portStates.last().value, EPortStatus::Updating);

        const int states = recorder->portStates.size();
        module->onSetSerialPort("COM1"); // already selected: nothing
        QCOMPARE(recorder->requests.size(), 1);
        QCOMPARE(recorder->portStates.size(), states);

        module->onSetSerialPort("COM3");
        QCOMPARE(recorder->requests.last().property, tdi::UInt32(console::PropPortName));
        QCOMPARE(recorder->requests.last().text, std::string("COM3"));
        module->onSetSerialPort("<None>");
        QCOMPARE(recorder->requests.last().property, tdi::UInt32(console::PropClosePort));
        QCOMPARE(recorder->requests.last().text, std::string("<None>"));
        QCOMPARE(QString::fromStdString(module->settings->port), QStringLiteral("<None>"));

        module->onSetBaudRate(19200);
        QCOMPARE(recorder->requests.last().property, tdi::UInt32(console::PropBaudRate));
        QCOMPARE(recorder->requests.last().number, 19200);
        QCOMPARE(module->settings->baudrate, 19200);
    }

    void aSavedPortOpensWhenItAppearsAndAgainWhenItReturns()
    {
        module->settings->port = "COM3";
        module->setPorts({"<None>", "COM1"});
        QVERIFY(recorder->requests.isEmpty());
        QCOMPARE(recorder->portLists.size(), 1);

        module->setPorts(Ports);
        QCOMPARE(recorder->requests.size(), 1);
        QCOMPARE(recorder->requests[0].config.portName, std::string("COM3"));
        module->setPorts(Ports); // unchanged: nothing
        QCOMPARE(recorder->requests.size(), 1);

        module->setPorts({"<None>", "COM1"}); // gone: the choice stays
        QCOMPARE(module->selectedPortName(), QStringLiteral("COM3"));
        module->setPorts(Ports); // back under the same name: opened afresh
        QCOMPARE(recorder->requests.size(), 2);
        QCOMPARE(recorder->requests[1].property, tdi::UInt32(console::PropOpenPort));
        QCOMPARE(recorder->requests[1].config.portName, std::string("COM3"));
        QCOMPARE(recorder->portLists.size(), 5); // one per list
    }

    void onlyADataLineAnswersTheProbe()
    {
        module->setPorts(Ports);
        module->onSetSerialPort("COM3");
        sendPortState(*module, true, "COM3");
        QCOMPARE(module->boardState(), EBoardStatus::Connecting);
        QCOMPARE(recorder->commands(), QStringList{"w 43 01 01 01\r\n"});

        sendReply(*module, console::ReplyResultLine, "COMMAND SUCCESSFUL");
        QCOMPARE(module->boardState(), EBoardStatus::Connecting);
        module->on_execcmd("v 38 00 0010\r\n"); // not connected: dropped
        module->onStartDataRefresh({});
        QCOMPARE(recorder->commands().size(), 1);

        sendReply(*module, console::ReplyDataLine, "garbage");
        QCOMPARE(module->boardState(), EBoardStatus::Connected);
        QVERIFY(recorder->replies.isEmpty());
    }

    void probeFollowsTheScreenFlag_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("flag"); // -1: left as created
        QTest::addColumn<QString>("probe");
        QTest::newRow("372-KMX") << 4 << -1 << "w 43 01 01 01\r\n";
        QTest::newRow("372-KMX, flag cleared") << 4 << 0 << "i\r\n";
        QTest::newRow("386-PBU") << 3 << -1 << "i\r\n";
        QTest::newRow("386-PBU, flag set") << 3 << 1 << "v 42 14 0001\r\n";
    }

    void probeFollowsTheScreenFlag()
    {
        QFETCH(int, kind);
        QFETCH(int, flag);
        QFETCH(QString, probe);
        std::unique_ptr<ModuleBase> m;
        if (kind == 4)
            m = std::make_unique<Module372KMX>(TestManager::descriptorFor(4), 3);
        else
            m = std::make_unique<Module386PBU>(TestManager::descriptorFor(3), 3);
        ModuleRecorder r(*m);
        if (flag >= 0)
            m->onScreenSet(flag == 1);
        m->setPorts(Ports);
        m->onSetSerialPort("COM1");
        sendPortState(*m, true, "COM1");
        QCOMPARE(r.commands(), QStringList{probe});
    }

    void restartingTheSameDefaultRefreshChangesNothing()
    {
        connectModule();
        module->onStartDataRefresh({});
        sendReply(*module, console::ReplyDataLine, "01 ");
        QCOMPARE(recorder->commands(), (QStringList{"v 38 00 0100\r\n", "v 39 00 0100\r\n"}));
        module->onStartDataRefresh({}); // the same default list: position kept, nothing sent
        QCOMPARE(recorder->commands().size(), 2);
        sendReply(*module, console::ReplyDataLine, "02 ");
        QCOMPARE(recorder->commands().last(), QStringLiteral("v 40 00 0100\r\n"));
        QCOMPARE(recorder->replies,
                 (QStringList{"372-KMX\r\nv 38 00 0100\r\n01 ", "372-KMX\r\nv 39 00 0100\r\n02 "}));
    }

    void aLossDuringARefreshReconnectsWithoutLosingTheNextReply()
    {
        connectModule();
        module->onStartDataRefresh({});
        sendPortState(*module, false, ""); // closed with "v 38" on the line
        QCOMPARE(module->boardState(), EBoardStatus::Lost);
        sendPortState(*module, true, "COM3"); // open again while the loss timer runs: nothing
        QCOMPARE(module->boardState(), EBoardStatus::Lost);

        // The next probe comes 5000 ms after the loss.
        QVERIFY(waitUntil([&] { return module->boardState() == EBoardStatus::Connecting; }, 8000));
        const qint64 lostAt = recorder->statuses[0].ms;
        QVERIFY(recorder->statuses[1].ms - lostAt > 4000);
        sendReply(*module, console::ReplyDataLine, "00 ");
        QCOMPARE(module->boardState(), EBoardStatus::Connected);

        // The refresh list went with the loss; a page command gets its reply.
        module->on_execcmd("v 40 00 0001\r\n");
        sendReply(*module, console::ReplyDataLine, "AB ");
        QCOMPARE(recorder->replies, QStringList{"372-KMX\r\nv 40 00 0001\r\nAB "});
        QCOMPARE(recorder->commands().last(), QStringLiteral("v 40 00 0001\r\n"));
    }

    void aClosedPortIsReportedUnderTheSelectedPortsName()
    {
        connectModule();
        QSignalSpy spy(module.get(), &ModuleBase::portStatus);
        sendPortState(*module, false, ""); // the device vanished: the console names no port
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<EPortStatus>(), EPortStatus::Closed);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("COM3"));
        QCOMPARE(module->boardState(), EBoardStatus::Lost);
    }

    void aFailedOpenSaysWhy_data()
    {
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("text");
        QTest::newRow("in use, holder known")
            << int(tdi::PortProblem::InUse) << QStringLiteral("minicom (process 4242)")
            << QStringLiteral("It is in use by another program: minicom (process 4242). Close that program, then "
                              "choose the port again or press Reload.");
        QTest::newRow("in use, holder unknown")
            << int(tdi::PortProblem::InUse) << QString()
            << QStringLiteral("It is in use by another program. Close that program, then choose the port again or "
                              "press Reload.");
        QTest::newRow("permission denied")
            << int(tdi::PortProblem::PermissionDenied) << QString()
            << QStringLiteral("Permission denied: add your user to the dialout group, then log in again.");
        QTest::newRow("no such device")
            << int(tdi::PortProblem::NoDevice) << QString()
            << QStringLiteral("No such device: check that the adapter is plugged in, or choose another port.");
    }

    // The console's reason travels with the port state; the port goes
    // back to no reason as soon as it is chosen again.
    void aFailedOpenSaysWhy()
    {
        QFETCH(int, problem);
        QFETCH(QString, holder);
        QFETCH(QString, text);
        module->setPorts(Ports);
        module->onSetSerialPort("COM3");
        sendPortState(*module, false, "COM3", problem, holder.toStdString());
        QCOMPARE(module->portState(), EPortStatus::Closed);
        QCOMPARE(module->portProblem(), text);
        module->onSetSerialPort("COM1");
        QCOMPARE(module->portProblem(), QString());
    }

    // After the other program has let go, choosing the same port again
    // opens it afresh; a port that is open, or still opening, is left alone.
    void choosingAPortThatDidNotOpenAgainTriesAgain()
    {
        module->setPorts(Ports);
        module->onSetSerialPort("COM3");
        module->onSetSerialPort("COM3"); // still opening
        QCOMPARE(recorder->requests.size(), 1);
        sendPortState(*module, false, "COM3", tdi::PortProblem::InUse);

        recorder->clear();
        module->onSetSerialPort("COM3");
        QCOMPARE(recorder->requests.size(), 1);
        QCOMPARE(recorder->requests[0].property, tdi::UInt32(console::PropOpenPort));
        QCOMPARE(recorder->requests[0].config.portName, std::string("COM3"));
        QCOMPARE(recorder->portStates.last().value, EPortStatus::Updating);
        sendPortState(*module, true, "COM3");
        QCOMPARE(module->boardState(), EBoardStatus::Connecting);

        recorder->clear();
        module->onSetSerialPort("COM3"); // open: nothing
        QVERIFY(!module->reopenPort());
        QVERIFY(recorder->requests.isEmpty() && recorder->portStates.isEmpty());
    }

    // A reply is only ever handed on for the command it answers: one that
    // echoes another command, or that comes while no command is on the
    // line, is dropped, and the line stays with its command.
    void aReplyEchoingAnotherCommandIsDropped()
    {
        connectModule();
        const QString command = QStringLiteral("v 40 00 0001\r\n");
        module->on_execcmd(command);
        sendReply(*module, console::ReplyDataLine, "39 ", "v 39 00 0001");   // a late one
        sendReply(*module, console::ReplyDataLine, "40 ", "\x1b#v 40 00 0001"); // noise before the echo
        sendReply(*module, console::ReplyDataLine, "41 ");                    // the line is free
        QCOMPARE(recorder->replies, QStringList{"372-KMX\r\n" + command + "40 "});

        // A flushed command's reply does not answer the next one.
        module->on_execcmd(QStringLiteral("v 41 00 0001\r\n"));
        module->on_flushcmd();
        module->on_execcmd(QStringLiteral("v 42 00 0001\r\n"));
        sendReply(*module, console::ReplyDataLine, "41 ", "v 41 00 0001");
        sendReply(*module, console::ReplyDataLine, "42 ", "v 42 00 0001");
        QCOMPARE(recorder->replies.size(), 2);
        QCOMPARE(recorder->replies.last(), QStringLiteral("372-KMX\r\nv 42 00 0001\r\n42 "));
    }

    // A refresh started while a page command waits for its reply (a page
    // left while it was still reading) waits for that reply: never two
    // commands on the line.
    void aRefreshStartedDuringAPageCommandWaitsForItsReply()
    {
        connectModule();
        const QString read = QStringLiteral("v 43 00 0100\r\n");
        const QString a = QStringLiteral("v 40 00 0001\r\n");
        module->on_execcmd(read);
        module->onStartDataRefresh({a.toStdString()});
        QCOMPARE(recorder->commands(), QStringList{read});
        sendReply(*module, console::ReplyDataLine, "43 ", "v 43 00 0100");
        QCOMPARE(recorder->commands(), (QStringList{read, a}));
        QVERIFY(recorder->replies.isEmpty()); // the left page's reply belongs to nobody
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        QCOMPARE(recorder->replies, QStringList{"372-KMX\r\n" + a + "40 "});

        // A page command whose reply never comes holds the cycle up for one
        // time-out only.
        module->onStopDataRefresh();
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        module->on_execcmd(read);
        const int sent = recorder->commands().size();
        module->onStartDataRefresh({a.toStdString()});
        QCOMPARE(recorder->commands().size(), sent);
        QVERIFY(waitUntil([&] { return recorder->commands().size() == sent + 1; }, ModuleBase::RefreshTimeoutMs + 2000));
        QCOMPARE(recorder->commands().last(), a);
    }

    void aLateReplyWithoutEchoIsDroppedAfterTheTimeOut_data()
    {
        QTest::addColumn<bool>("lateReplyComes");
        QTest::newRow("the late reply comes") << true;
        QTest::newRow("the reply was lost") << false;
    }

    // A module that does not echo: after a refresh time-out the reply still
    // on the line is dropped, whether or not it comes; a lost reply costs
    // one more time-out, never the cycle's alignment.
    void aLateReplyWithoutEchoIsDroppedAfterTheTimeOut()
    {
        QFETCH(bool, lateReplyComes);
        connectModule();
        const QString a = QStringLiteral("v 40 00 0001\r\n");
        const QString b = QStringLiteral("v 41 00 0001\r\n");
        module->onStartDataRefresh({a.toStdString(), b.toStdString()});
        QVERIFY(waitUntil([&] { return recorder->commands().size() == 2; }, ModuleBase::RefreshTimeoutMs + 2000));
        QCOMPARE(recorder->commands(), (QStringList{a, a}));

        if (lateReplyComes)
            sendReply(*module, console::ReplyDataLine, "40 "); // the first one's, late: dropped
        sendReply(*module, console::ReplyDataLine, "40 ");
        if (!lateReplyComes) {
            // Taken for the late one; the command goes once more.
            QVERIFY(recorder->replies.isEmpty());
            QVERIFY(waitUntil([&] { return recorder->commands().size() == 3; }, ModuleBase::RefreshTimeoutMs + 2000));
            QCOMPARE(recorder->commands().last(), a);
            sendReply(*module, console::ReplyDataLine, "40 ");
        }
        QCOMPARE(recorder->commands().last(), b);
        sendReply(*module, console::ReplyDataLine, "41 ");
        QCOMPARE(recorder->replies, (QStringList{"372-KMX\r\n" + a + "40 ", "372-KMX\r\n" + b + "41 "}));
    }

    void protocolTimeOutsNeverFireEarly_data()
    {
        QTest::addColumn<bool>("refresh"); // else the probe
        QTest::newRow("refresh re-send") << true;
        QTest::newRow("probe and retry") << false;
    }

    void protocolTimeOutsNeverFireEarly()
    {
        QFETCH(bool, refresh);
        QList<qint64> times;
        int expectedMs = 0;
        if (refresh) {
            connectModule();
            module->onStartDataRefresh({"v 40 00 0001\r\n"});
            QVERIFY(waitUntil([&] { return recorder->commands().size() >= 4; }, 4 * ModuleBase::RefreshTimeoutMs));
            for (const auto& request : recorder->requests)
                times << request.ms;
            expectedMs = ModuleBase::RefreshTimeoutMs;
        } else {
            module->setPorts(Ports);
            module->onSetSerialPort("COM3");
            sendPortState(*module, true, "COM3");
            QVERIFY(waitUntil([&] { return recorder->statuses.size() >= 4; }, 4 * ModuleBase::ProbeTimeoutMs));
            for (const auto& status : recorder->statuses)
                times << status.ms;
            expectedMs = ModuleBase::ProbeTimeoutMs;
        }
        for (int i = 1; i < 4; ++i) {
            const qint64 gap = times[i] - times[i - 1];
            QVERIFY2(gap >= expectedMs && gap < expectedMs + 500, qPrintable(QString::number(gap)));
        }
    }

    // Page commands made while the line is busy wait in the queue and go out
    // the moment the line frees, from the reply's (or the flush's) own
    // handling, oldest first; one that a reply's receiver makes goes behind them.
    void queuedPageCommandsGoOutAsSoonAsTheLineFrees()
    {
        connectModule();
        const QString a = QStringLiteral("v 40 00 0001\r\n");
        const QString b = QStringLiteral("v 41 00 0001\r\n");
        const QString c = QStringLiteral("v 42 00 0001\r\n");
        const QString d = QStringLiteral("v 43 00 0001\r\n");
        module->on_execcmd(a);
        module->on_execcmd(b);
        module->on_execcmd(c);
        QCOMPARE(recorder->commands(), QStringList{a});
        bool asked = false;
        connect(module.get(), &ModuleBase::datarecvd, this, [&] {
            if (!asked)
                module->on_execcmd(d);
            asked = true;
        });

        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        QCOMPARE(recorder->commands(), (QStringList{a, b}));
        module->on_flushcmd();
        QCOMPARE(recorder->commands(), (QStringList{a, b, c}));
        sendReply(*module, console::ReplyDataLine, "42 ", "v 42 00 0001");
        QCOMPARE(recorder->commands(), (QStringList{a, b, c, d}));
        QCOMPARE(recorder->events, (QStringList{"send:" + a, "reply:" + a, "send:" + b, "send:" + c, "reply:" + c,
                                                "send:" + d}));
    }

    void aReplyReceiverMayCallBackIntoTheModule()
    {
        connectModule();
        QStringList seen;
        connect(module.get(), &ModuleBase::datarecvd, this, [&](const QString& text) {
            seen << text;
            module->onStopDataRefresh();
            module->on_execcmd("v 41 00 0001\r\n");
        });
        module->onStartDataRefresh({"v 50 00 0001\r\n"});
        sendReply(*module, console::ReplyDataLine, "CD ");
        QCOMPARE(seen, QStringList{"372-KMX\r\nv 50 00 0001\r\nCD "});
        // The stop dropped the reply of the refresh command sent before it.
        sendReply(*module, console::ReplyDataLine, "EE ");
        QCOMPARE(seen.size(), 1);
    }

    // Console commands share the line with a running refresh: each goes
    // between two refresh commands, never two in a row, so the refresh goes
    // on; each gets its own reply (result and data line), and none reaches
    // the pages.
    void consoleCommandsGoBetweenRefreshCommands()
    {
        connectModule();
        const QString a = QStringLiteral("v 40 00 0001\r\n");
        const QString b = QStringLiteral("v 41 00 0001\r\n");
        module->onStartDataRefresh({a.toStdString(), b.toStdString()});
        // As typed: blanks and case as the console sends them.
        const quint64 first = module->queueConsoleCommand(QStringLiteral("  V 30 0a   0002 "));
        const quint64 second = module->queueConsoleCommand(QStringLiteral("v 30 10 0002"));
        const quint64 third = module->queueConsoleCommand(QStringLiteral("i"));
        QVERIFY(first && second && third && first != second && second != third);
        QCOMPARE(module->consoleCommandsPending(), std::size_t(3));

        const auto answer = [&](const QString& echo, const std::string& result, const std::string& data) {
            sendReply(*module, console::ReplyResultLine, result);
            sendReply(*module, console::ReplyDataLine, data, echo.trimmed().toStdString());
        };
        answer(a, "COMMAND SUCCESSFUL", "40 ");
        answer(QStringLiteral("v 30 0A 0002"), "COMMAND SUCCESSFUL", "0A 0B ");
        answer(b, "COMMAND SUCCESSFUL", "41 ");
        answer(QStringLiteral("v 30 10 0002"), "COMMAND SUCCESSFUL", "10 11 ");
        answer(a, "COMMAND SUCCESSFUL", "40 ");
        answer(QStringLiteral("i"), "COMMAND FAILED", "");
        QCOMPARE(recorder->commands(), (QStringList{a, "v 30 0A 0002\r\n", b, "v 30 10 0002\r\n", a, "i\r\n", b}));
        QCOMPARE(recorder->replies, (QStringList{"372-KMX\r\n" + a + "40 ", "372-KMX\r\n" + b + "41 ",
                                                 "372-KMX\r\n" + a + "40 "}));
        QCOMPARE(recorder->results.size(), 3); // the refresh replies' result lines only

        QCOMPARE(recorder->consoleReplies.size(), 3);
        const QList<quint64> tickets{first, second, third};
        const QStringList commands{"v 30 0A 0002", "v 30 10 0002", "i"};
        const QStringList data{"0A 0B ", "10 11 ", ""};
        for (int i = 0; i < 3; ++i) {
            const ConsoleReply& reply = recorder->consoleReplies[i];
            QCOMPARE(reply.ticket, tickets[i]);
            QCOMPARE(reply.command, commands[i]);
            QCOMPARE(reply.outcome, ConsoleReply::Outcome::Answered);
            QCOMPARE(reply.dataLine, data[i]);
            QCOMPARE(reply.failed(), i == 2);
        }
        QCOMPARE(module->consoleCommandsPending(), std::size_t(0));
    }

    // Without a refresh the line is the console's as soon as it is free; with
    // page commands waiting, the two take turns.
    void consoleAndPageCommandsTakeTurns()
    {
        connectModule();
        const QString page1 = QStringLiteral("v 40 00 0001\r\n");
        const QString page2 = QStringLiteral("v 41 00 0001\r\n");
        QVERIFY(module->queueConsoleCommand(QStringLiteral("z")));
        module->on_execcmd(page1);
        module->on_execcmd(page2);
        QVERIFY(module->queueConsoleCommand(QStringLiteral("i")));
        sendReply(*module, console::ReplyDataLine, "", "z");
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        sendReply(*module, console::ReplyDataLine, "", "i");
        sendReply(*module, console::ReplyDataLine, "41 ", "v 41 00 0001");
        // (A console command goes on the line before the reply that freed it is handed on.)
        QCOMPARE(recorder->events, (QStringList{"send:z\r\n", "console:z\r\n", "send:" + page1, "send:i\r\n",
                                                "reply:" + page1, "console:i\r\n", "send:" + page2, "reply:" + page2}));
    }

    // What a page does to the line meanwhile (start or stop a refresh, flush
    // its own command) never costs a console command its reply.
    void aConsoleReplyOutlivesThePagesRefreshChanges()
    {
        connectModule();
        QVERIFY(module->queueConsoleCommand(QStringLiteral("v 30 00 0001")));
        module->onStartDataRefresh({"v 40 00 0001\r\n"});
        module->on_flushcmd();
        module->onStopDataRefresh();
        module->onStartDataRefresh({"v 41 00 0001\r\n"});
        QCOMPARE(recorder->commands(), QStringList{"v 30 00 0001\r\n"});
        sendReply(*module, console::ReplyDataLine, "30 ", "v 30 00 0001");
        QCOMPARE(recorder->consoleReplies.size(), 1);
        QCOMPARE(recorder->consoleReplies[0].dataLine, QStringLiteral("30 "));
        QCOMPARE(recorder->commands().last(), QStringLiteral("v 41 00 0001\r\n"));
        sendReply(*module, console::ReplyDataLine, "41 ", "v 41 00 0001");
        QCOMPARE(recorder->replies, QStringList{"372-KMX\r\nv 41 00 0001\r\n41 "});
    }

    // A console command the module does not answer ends as a time-out after
    // ConsoleTimeoutMs, and the refresh goes on where it was; one still
    // waiting when the port goes ends as lost, as does the one on the line.
    void aConsoleCommandWithoutAnAnswerEndsAsATimeOutOrALoss_data()
    {
        QTest::addColumn<bool>("portCloses");
        QTest::newRow("no answer") << false;
        QTest::newRow("the port closes") << true;
    }

    void aConsoleCommandWithoutAnAnswerEndsAsATimeOutOrALoss()
    {
        QFETCH(bool, portCloses);
        connectModule();
        const QString a = QStringLiteral("v 40 00 0001\r\n");
        module->onStartDataRefresh({a.toStdString()});
        QVERIFY(module->queueConsoleCommand(QStringLiteral("v 30 00 0001")));
        QVERIFY(module->queueConsoleCommand(QStringLiteral("v 31 00 0001")));
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        QCOMPARE(recorder->commands().last(), QStringLiteral("v 30 00 0001\r\n"));
        if (portCloses) {
            sendPortState(*module, false, "");
            QCOMPARE(recorder->consoleReplies.size(), 2);
            for (const ConsoleReply& reply : recorder->consoleReplies)
                QCOMPARE(reply.outcome, ConsoleReply::Outcome::Lost);
            QCOMPARE(recorder->consoleReplies[1].command, QStringLiteral("v 31 00 0001"));
            QCOMPARE(module->consoleCommandsPending(), std::size_t(0));
            return;
        }
        QVERIFY(waitUntil([&] { return !recorder->consoleReplies.isEmpty(); }, ModuleBase::ConsoleTimeoutMs + 2000));
        const ConsoleReply& reply = recorder->consoleReplies[0];
        QCOMPARE(reply.outcome, ConsoleReply::Outcome::TimedOut);
        QCOMPARE(reply.command, QStringLiteral("v 30 00 0001"));
        QVERIFY2(reply.elapsedMs >= ModuleBase::ConsoleTimeoutMs, qPrintable(QString::number(reply.elapsedMs)));
        QVERIFY(reply.failed());
        // The refresh has its turn, then the next console command.
        QCOMPARE(recorder->commands().last(), a);
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        QCOMPARE(recorder->commands().last(), QStringLiteral("v 31 00 0001\r\n"));
        sendReply(*module, console::ReplyDataLine, "31 ", "v 31 00 0001");
        QCOMPARE(recorder->consoleReplies.size(), 2);
        QCOMPARE(recorder->consoleReplies[1].dataLine, QStringLiteral("31 "));
    }

    void aConsoleCommandIsRefused_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("line");
        QTest::newRow("not connected") << false << "v 30 00 0001";
        QTest::newRow("blank") << true << "   ";
        QTest::newRow("not ASCII") << true << QString::fromUtf8("v 30 00 0001 \xc2\xb5");
        QTest::newRow("too long") << true << QString(CommandForm::MaxLineLength + 1, QLatin1Char('v'));
    }

    void aConsoleCommandIsRefused()
    {
        QFETCH(bool, connected);
        QFETCH(QString, line);
        if (connected)
            connectModule();
        QCOMPARE(module->queueConsoleCommand(line), quint64(0));
        QVERIFY(recorder->commands().isEmpty());
        QCOMPARE(module->consoleCommandsPending(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(ModuleBaseTest)
#include "modulebase_test.moc"
