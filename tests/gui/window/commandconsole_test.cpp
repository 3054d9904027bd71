// The command console's dock on its own, with a module whose console
// messages are handed to it directly: replies stand under their own
// commands whatever order they end in; the command line completes and
// hints by the module's family, walks the history without losing the line
// being typed, and searches it.

#include "commandconsole.h"
#include "consolelineedit.h"
#include "consoletranscript.h"
#include "modulemessages.h"
#include "modulerecorder.h"
#include "testmanager.h"

#include "module372kmx.h"
#include "module386pbu.h"

#include <QLabel>
#include <QTextEdit>
#include <QtTest>

using namespace guitest;

namespace {

const QStringList Ports{"<None>", "COM3"};

template <typename Module> ModuleBasePtr connectedModule(int kind)
{
    auto module = std::make_shared<Module>(TestManager::descriptorFor(kind), 2);
    module->setPorts(Ports);
    module->onSetSerialPort(QStringLiteral("COM3"));
    sendPortState(*module, true, "COM3");
    sendReply(*module, console::ReplyDataLine, "00 ");
    return module;
}

} // namespace

class CommandConsoleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CommandConsole> console;

    ConsoleLineEdit* line() const { return console->commandLine(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(line(), key, modifiers); }

private slots:
    void initTestCase() { registerMetaTypes(); }
    void init() { console = std::make_unique<CommandConsole>(); }
    void cleanup() { console.reset(); }

    // Commands typed while the line is busy wait; each reply, time-out or
    // refusal is shown under its own command, with the time it came.
    void repliesStandUnderTheirOwnCommands()
    {
        const ModuleBasePtr module = connectedModule<Module372KMX>(4);
        ModuleRecorder recorder(*module);
        console->setModule(module);
        module->onStartDataRefresh({"v 40 00 0001\r\n"});
        for (const char* command : {"v 30 00 0001", "v 30 01 0001", "t"})
            console->runCommand(QString::fromLatin1(command));
        QCOMPARE(console->transcript()->waiting(), 3);

        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        sendReply(*module, console::ReplyResultLine, "COMMAND SUCCESSFUL");
        sendReply(*module, console::ReplyDataLine, "00 ", "v 30 00 0001");
        sendReply(*module, console::ReplyDataLine, "40 ", "v 40 00 0001");
        // The second is on the line when the port goes: it and the third are lost.
        sendPortState(*module, false, "");
        console->runCommand(QStringLiteral("v 30 02 0001"));
        QCOMPARE(console->transcript()->waiting(), 0);

        QStringList shown = console->transcriptView()->toPlainText().split(QLatin1Char('\n'));
        for (QString& text : shown)
            text = text.mid(QStringLiteral("hh:mm:ss.zzz").size());
        QCOMPARE(shown,
            (QStringList{"  > v 30 00 0001", "    COMMAND SUCCESSFUL", "    00", "  > v 30 01 0001",
                "    no reply: the connection to the module was lost", "  > t",
                "    no reply: the connection to the module was lost", "  > v 30 02 0001",
                "    not sent: the connection to the module is lost"}));
        QCOMPARE(console->transcriptView()->toPlainText(), console->transcript()->toPlainText(false, false).chopped(1));
        QCOMPARE(
            module->consoleHistory().entries(), (QStringList{"v 30 00 0001", "v 30 01 0001", "t", "v 30 02 0001"}));
    }

    void completionAndHintsFollowTheModulesFamily_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("afterTab");
        QTest::addColumn<QString>("hint"); // what the hint holds after Tab
        QTest::addColumn<bool>("warning");
        QTest::newRow("372, empty") << 4 << ""
                                    << ""
                                    << "v PP RR NNNN  ·  w PP 01 VV RR" << false;
        QTest::newRow("372, read") << 4 << "v"
                                   << "v "
                                   << "v PP RR NNNN  —  read NNNN bytes" << false;
        QTest::newRow("372, probe") << 4 << "z"
                                    << "z"
                                    << "only a 372-MCX answers with data" << false;
        QTest::newRow("372, settings page write") << 4 << "w 40 01 00 06"
                                                  << "w 40 01 00 06"
                                                  << "page 40 is a settings page, which the boards lock" << true;
        QTest::newRow("372, other write") << 4 << "w 30 01 00 06"
                                          << "w 30 01 00 06"
                                          << "the value comes first" << false;
        QTest::newRow("372, unknown") << 4 << "mf"
                                      << "mf"
                                      << "'mf' is not a command of this module's console (v, w, x" << true;
        QTest::newRow("386, read") << 3 << "m"
                                   << "mf00r "
                                   << "mf00r 00 00 PP RR NNN  —  read NNN bytes" << false;
        QTest::newRow("386, no writes") << 3 << "w"
                                        << "w"
                                        << "(mf00r, v, i)" << true;
    }

    void completionAndHintsFollowTheModulesFamily()
    {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, afterTab);
        QFETCH(QString, hint);
        QFETCH(bool, warning);
        const ModuleBasePtr module =
            kind == 4 ? connectedModule<Module372KMX>(kind) : connectedModule<Module386PBU>(kind);
        console->setModule(module);
        QTest::keyClicks(line(), typed);
        key(Qt::Key_Tab);
        QCOMPARE(line()->text(), afterTab);
        QVERIFY2(console->hintLabel()->text().contains(hint), qPrintable(console->hintLabel()->text()));
        QCOMPARE(line()->hintIsWarning(), warning);
    }

    // Up and Down walk the history; Down past the newest gives back the line
    // being typed. Ctrl+R finds the newest command holding what is typed
    // (Backspace widens the search again); Enter runs the match, and without
    // one puts the line back.
    void historyWalkAndSearch()
    {
        const ModuleBasePtr module = connectedModule<Module372KMX>(4);
        for (const char* command : {"v 40 00 0010", "i", "v 42 00 0100", "x 40 02 10 01,02."})
            module->consoleHistory().add(QString::fromLatin1(command));
        console->setModule(module);
        QTest::keyClicks(line(), QStringLiteral("v 4"));
        key(Qt::Key_Up);
        QCOMPARE(line()->text(), QStringLiteral("x 40 02 10 01,02."));
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Up); // the oldest stays
        QCOMPARE(line()->text(), QStringLiteral("v 40 00 0010"));
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_Down);
        QCOMPARE(line()->text(), QStringLiteral("v 4"));

        line()->clear();
        key(Qt::Key_R, Qt::ControlModifier);
        QTest::keyClicks(line(), QStringLiteral("v 4"));
        QCOMPARE(line()->text(), QStringLiteral("v 42 00 0100"));
        key(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(line()->text(), QStringLiteral("v 40 00 0010"));
        QTest::keyClicks(line(), QStringLiteral("9"));
        QVERIFY(line()->hintIsWarning()); // nothing holds "v 49"
        key(Qt::Key_Backspace);
        QCOMPARE(line()->text(), QStringLiteral("v 42 00 0100"));
        key(Qt::Key_Return);
        QVERIFY(!line()->isSearching());
        QCOMPARE(line()->text(), QString());
        QCOMPARE(console->transcript()->blocks().back().command, QStringLiteral("v 42 00 0100"));

        QTest::keyClicks(line(), QStringLiteral("z"));
        key(Qt::Key_R, Qt::ControlModifier);
        QTest::keyClicks(line(), QStringLiteral("qq"));
        key(Qt::Key_Return);
        QVERIFY(!line()->isSearching());
        QCOMPARE(line()->text(), QStringLiteral("z"));
        QCOMPARE(console->transcript()->blocks().size(), std::size_t(1));
    }
};

QTEST_MAIN(CommandConsoleTest)
#include "commandconsole_test.moc"
