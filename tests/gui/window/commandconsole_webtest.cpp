// The command console in the real window against a simulated 372-KMX at
// 115200 baud whose page 30 holds its register numbers (register r holds
// r), so every read of it has a data line of its own: a typed read shows
// its reply, as a grid on request; twenty commands typed while the stack
// view refreshes each get their own reply and the refresh keeps its rate;
// writes are marked and a settings page write is confirmed once; the
// history survives saving and opening the project; a module that stops
// answering shows the time-out. Screenshots of the console at 1024x768 and
// 1600x900 go to the build folder's e2e-artifacts.

#include "commandconsole.h"
#include "consolefixture.h"
#include "consolelineedit.h"
#include "consoletranscript.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "pagescript.h"
#include "scriptedprojectdialogs.h"
#include "themepalette.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>

using guitest::waitUntil;

namespace {

const QString StackView = QStringLiteral("qrc:/html/372-KMX/stack-view.html");
const QString Port = QStringLiteral("COM221");

// Whether the stack view shows its "does not identify" warning.
const QString WarningShownScript = QStringLiteral("(function () { var l = document.getElementById('warning_label');"
                                                  " return !!l && getComputedStyle(l).display !== 'none'; })()");

QString hex(int value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Page 30: each register holds its own number.
QString numberedPageProfile()
{
    QStringList bytes;
    for (int reg = 0; reg < 256; ++reg)
        bytes << QStringLiteral("%1").arg(reg, 2, 16, QLatin1Char('0')).toUpper();
    const QString path = QDir::homePath() + QStringLiteral("/numbered-page.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(
        QStringLiteral("{\"board\": \"kmx\", \"pages\": {\"30\": \"%1\"}}").arg(bytes.join(QLatin1Char(' '))).toUtf8());
    return path;
}

// The data line of a read of page 30 from first, count bytes.
QString numberedData(int first, int count)
{
    QStringList bytes;
    for (int reg = first; reg < first + count; ++reg)
        bytes << hex(reg, 2);
    return bytes.join(QLatin1Char(' '));
}

// The read of count bytes of page 30 from first, as the console sends it.
QString readOf(int first, int count) { return QStringLiteral("v 30 %1 %2").arg(hex(first, 2), hex(count, 4)); }

} // namespace

class CommandConsoleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ModsimProcess> sim;
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    std::shared_ptr<ScriptedProjectDialogs> dialogs;
    ModuleWidget* widget = nullptr;
    CommandConsole* console = nullptr;
    QStringList questions; // the settings page write confirmations asked
    std::deque<bool> answers;

    ModuleBasePtr module() const { return manager->selectedModule(); }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    QVariant js(const QString& script) { return runPageScript(widget->view(), script); }

    // Types the line into the console and presses Enter.
    void type(const QString& line)
    {
        QTest::keyClicks(console->commandLine(), line);
        QTest::keyClick(console->commandLine(), Qt::Key_Return);
    }

    const ConsoleTranscript::Block* lastBlock() const
    {
        const ConsoleTranscript* transcript = console->transcript();
        return transcript && !transcript->blocks().empty() ? &transcript->blocks().back() : nullptr;
    }

    // Types the line and waits until the console shows how it ended.
    const ConsoleTranscript::Block* run(const QString& line, int timeoutMs = 5000)
    {
        const std::size_t before = console->transcript()->blocks().size();
        type(line);
        if (!waitUntil(
                [&] {
                    return console->transcript()->blocks().size() > before &&
                        lastBlock()->state != ConsoleTranscript::State::Waiting;
                },
                timeoutMs))
            return nullptr;
        return lastBlock();
    }

    // The view's line that holds text, and whether it is drawn in the colour.
    bool viewLineHas(const QString& text, const QColor& colour) const
    {
        for (QTextBlock block = console->transcriptView()->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(text))
                continue;
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().text().contains(text))
                    return it.fragment().charFormat().foreground().color() == colour;
        }
        return false;
    }

    void connectModule()
    {
        QVERIFY(waitUntil([&] { return module() && module()->portList().contains(Port); }, 10000));
        module()->onSetSerialPort(Port);
        QVERIFY(waitUntil([&] { return module()->boardState() == EBoardStatus::Connected; }, 20000));
    }

    void showStackView()
    {
        widget->view()->load(QUrl(StackView));
        QVERIFY(waitUntil([&] { return widget->view()->url() == QUrl(StackView); }, 20000));
        // Refreshing: page replies come.
        QSignalSpy replies(module().get(), &ModuleBase::datarecvd);
        QVERIFY(waitUntil([&] { return replies.count() >= 20; }, 20000));
    }

    void savePicture(const QSize& size, const QString& name)
    {
        QVERIFY(rig.savePicture(size, QStringLiteral(VAREN_TEST_ARTIFACTS "/%1.png").arg(name)));
    }

private slots:
    void initTestCase()
    {
        // As the program looks.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(themePalette(QStringLiteral("Ocean")));
        sim = std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{"--board", "kmx", "--port", "221",
            "--line-rate", "115200", "--profile", numberedPageProfile().toStdString()});
        rig.start();
        dialogs = std::make_shared<ScriptedProjectDialogs>();
        rig.createWindow(dialogs);
        connect(window.get(), &MainWindow::closeConsole, window.get(), &MainWindow::consoleFinished);
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        widget = window->findChild<ModuleWidget*>();
        console = window->commandConsole();
        QVERIFY(widget && console);
        console->setConfirmation([this](const QString&, const QString& text, const QString&) {
            questions << text;
            const bool answer = !answers.empty() && answers.front();
            if (!answers.empty())
                answers.pop_front();
            return answer;
        });
        connectModule();
        showStackView();
    }

    void cleanupTestCase()
    {
        if (sim)
            sim->signal(SIGCONT);
        rig.stop();
        sim.reset();
    }

    // Hidden at first, so the pages have the whole window; View > Command
    // Console (Ctrl+`) shows it below the pages, which get shorter, with the
    // command line focused, and hides it again.
    void theShortcutShowsAndHidesTheConsole()
    {
        QVERIFY(!console->isVisible());
        QCOMPARE(action("actionCommandConsole")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
        bool inMenu = false;
        for (QAction* menu : window->menuBar()->actions())
            if (menu->menu() && menu->menu()->actions().contains(action("actionCommandConsole")))
                inMenu = menu->text() == QLatin1String("&View");
        QVERIFY(inMenu);
        const int fullHeight = widget->height();

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Typed in the page.
        QWidget* page = widget->view()->focusProxy() ? widget->view()->focusProxy() : widget->view();
        page->setFocus();
        QTest::keyClick(page, Qt::Key_QuoteLeft, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return console->isVisible() && console->commandLine()->hasFocus(); }, 3000));
        QVERIFY(waitUntil([&] { return widget->height() < fullHeight - 100; }, 3000));

        QTest::keyClick(console->commandLine(), Qt::Key_QuoteLeft, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return !console->isVisible(); }, 3000));
        QVERIFY(waitUntil([&] { return widget->height() == fullHeight; }, 3000));
        action("actionCommandConsole")->trigger();
        QVERIFY(waitUntil([&] { return console->isVisible(); }, 3000));
    }

    // The reply as the module sent it, under the command and its time; on
    // request the data line as the advanced page's grid; a failure in red.
    void aTypedReadShowsItsReply()
    {
        const auto* block = run(QStringLiteral("v 30 1c 0006"));
        QVERIFY(block);
        QCOMPARE(block->state, ConsoleTranscript::State::Answered);
        QCOMPARE(block->command, QStringLiteral("v 30 1C 0006"));
        QCOMPARE(block->resultLine, QStringLiteral("COMMAND SUCCESSFUL"));
        QCOMPARE(block->dataLine.trimmed(), numberedData(0x1C, 6));
        QVERIFY(block->ended >= block->typed);
        const QString shown = console->transcriptView()->toPlainText();
        QVERIFY2(
            shown.contains(block->typed.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("  > v 30 1C 0006")),
            qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("    COMMAND SUCCESSFUL\n")));
        QVERIFY(shown.contains(QStringLiteral("    1C 1D 1E 1F 20 21")));

        QVERIFY(!shown.contains(QStringLiteral("Addr:")));
        console->setShowGrids(true);
        const QString grid = console->transcriptView()->toPlainText();
        QVERIFY(grid.contains(QStringLiteral("Page: 30\n")));
        QVERIFY(grid.contains(QStringLiteral("Addr:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n")));
        QVERIFY2(grid.contains(QStringLiteral("0x10:                                      1C 1D 1E 1F\n")),
            qPrintable(grid));
        QVERIFY(grid.contains(QStringLiteral("0x20:  20 21\n")) || grid.endsWith(QStringLiteral("0x20:  20 21")));

        // A count past register FF: the module fails it.
        const auto* failed = run(QStringLiteral("v 30 F0 0020"));
        QVERIFY(failed);
        QCOMPARE(failed->resultLine, QStringLiteral("COMMAND FAILED"));
        QVERIFY(viewLineHas(QStringLiteral("COMMAND FAILED"), CommandConsole::failureColour()));
        QVERIFY(viewLineHas(QStringLiteral("COMMAND SUCCESSFUL"), CommandConsole::successColour()));

        // Copy without a selection: the whole transcript as plain text.
        console->copyTranscript();
        QCOMPARE(QApplication::clipboard()->text(), console->transcript()->toPlainText(true, false));
        // Save transcript: plain text with dates and times.
        const QString path = QDir::homePath() + QStringLiteral("/transcript.txt");
        QString error;
        QVERIFY2(console->saveTranscript(path, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(file.readAll());
        QVERIFY(saved.startsWith(QStringLiteral("# Command console of 372-KMX on COM221")));
        QVERIFY2(saved.contains(block->typed.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                     QStringLiteral("  > v 30 1C 0006\n")),
            qPrintable(saved));
        // A folder that does not exist: the reason, and nothing written.
        QVERIFY(!console->saveTranscript(QDir::homePath() + QStringLiteral("/no/such/folder/t.txt"), &error));
        QVERIFY(!error.isEmpty());
    }

    // Writes are marked; the first one to a settings page asks whether the
    // user knows what it does: cancelled, it is not sent and the next asks
    // again; confirmed, no further write asks in this session.
    void writesAreMarkedAndASettingsPageWriteAsksOnce()
    {
        const auto* plain = run(QStringLiteral("w 30 01 55 FF"));
        QVERIFY(plain);
        QVERIFY(plain->write);
        QCOMPARE(plain->resultLine, QStringLiteral("COMMAND SUCCESSFUL"));
        QVERIFY(questions.isEmpty());
        QVERIFY(console->transcriptView()->toPlainText().contains(QStringLiteral("> w 30 01 55 FF   [write]")));
        QVERIFY(viewLineHas(QStringLiteral("w 30 01 55 FF"), CommandConsole::writeColour()));

        answers = {false, true};
        const auto* cancelled = run(QStringLiteral("w 40 01 00 7F"));
        QVERIFY(cancelled);
        QCOMPARE(cancelled->state, ConsoleTranscript::State::NotSent);
        QCOMPARE(questions, QStringList{"Page 40 is a settings page, which the boards lock."});
        QVERIFY(console->transcriptView()->toPlainText().contains(
            QStringLiteral("not sent: the write to settings page 40 was cancelled")));
        const auto* confirmed = run(QStringLiteral("w 40 01 00 7F"));
        QVERIFY(confirmed);
        QCOMPARE(confirmed->state, ConsoleTranscript::State::Answered);
        QCOMPARE(questions.size(), 2);
        const auto* far = run(QStringLiteral("x 60 02 7E 00,00."));
        QVERIFY(far);
        QCOMPARE(far->state, ConsoleTranscript::State::Answered);
        QCOMPARE(questions.size(), 2);
    }

    // Twenty reads typed while the stack view refreshes, each of other
    // registers of page 30: every one gets its own reply, no reply reaches
    // the page, and the page's replies keep coming at their pace.
    void twentyCommandsWhileTheStackViewRefreshes()
    {
        constexpr int WindowMs = 6000;
        QSignalSpy pageReplies(module().get(), &ModuleBase::datarecvd);
        QTest::qWait(WindowMs); // the measuring window of the page's reply rate, not a wait for anything
        const int alone = pageReplies.count();
        QVERIFY2(alone > 20, qPrintable(QString::number(alone)));

        pageReplies.clear();
        const std::size_t before = console->transcript()->blocks().size();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i) {
            type(readOf(i * 12, 1 + i % 8));
            while (clock.elapsed() < (i + 1) * WindowMs / 20)
                QTest::qWait(5); // typing at a pace: the twenty commands are spread over the window
        }
        const int withConsole = pageReplies.count();
        QVERIFY(waitUntil([&] { return console->transcript()->waiting() == 0; }, 10000));

        const auto& blocks = console->transcript()->blocks();
        QCOMPARE(blocks.size(), before + 20);
        for (int i = 0; i < 20; ++i) {
            const auto& block = blocks[before + static_cast<std::size_t>(i)];
            QCOMPARE(block.command, readOf(i * 12, 1 + i % 8));
            QCOMPARE(block.resultLine, QStringLiteral("COMMAND SUCCESSFUL"));
            QCOMPARE(block.dataLine.trimmed(), numberedData(i * 12, 1 + i % 8));
        }
        for (const auto& reply : pageReplies)
            QVERIFY2(!reply.at(0).toString().contains(QLatin1String("\r\nv 30 ")), qPrintable(reply.at(0).toString()));
        qInfo("Page replies in %d ms: %d alone, %d while twenty console commands went", WindowMs, alone, withConsole);
        // Twenty short reads cost the refresh a few of its reads at most.
        QVERIFY2(withConsole >= alone * 3 / 4, qPrintable(QStringLiteral("%1 against %2").arg(withConsole).arg(alone)));
        QCOMPARE(js(WarningShownScript).toBool(), false);
    }

    // Saved with the project and read again with it: Up brings back the
    // last command, Ctrl+R finds an older one. A new project's module has
    // none.
    void theHistorySurvivesSavingAndOpeningTheProject()
    {
        if (module()->consoleHistory().entries().size() <= 20) {
            // Run alone: some of what the tests before type, the read Ctrl+R finds below among them.
            QVERIFY(run(QStringLiteral("v 30 1c 0006")));
            for (int i = 0; i < 20; ++i)
                QVERIFY(run(readOf(i * 12, 1 + i % 8), 30000));
        }
        const QStringList typed = module()->consoleHistory().entries();
        QVERIFY(typed.size() > 20);
        const QString path = QDir::homePath() + QStringLiteral("/console.vdp");
        dialogs->saveFiles.push_back(path);
        action("actionSaveAs")->trigger();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.contains("<console_history>"));
        QVERIFY(text.contains("<command>" + typed.last().toUtf8() + "</command>"));

        dialogs->saveAnswers.push_back(IProjectDialogs::SaveAnswer::Discard);
        action("actionNewProject")->trigger();
        QVERIFY(waitUntil([&] { return module() && module()->consoleHistory().isEmpty(); }, 10000));
        QVERIFY(waitUntil([&] { return console->module() == module(); }, 5000));
        QTest::keyClick(console->commandLine(), Qt::Key_Up);
        QCOMPARE(console->commandLine()->text(), QString());

        dialogs->saveAnswers.clear();
        dialogs->saveAnswers.push_back(IProjectDialogs::SaveAnswer::Discard);
        dialogs->openFiles.push_back(path);
        action("actionOpenProject")->trigger();
        QVERIFY(waitUntil([&] { return module() && !module()->consoleHistory().isEmpty(); }, 10000));
        QCOMPARE(module()->consoleHistory().entries(), typed);
        QVERIFY(waitUntil([&] { return console->module() == module(); }, 5000));
        console->commandLine()->setFocus();
        QTest::keyClick(console->commandLine(), Qt::Key_Up);
        QCOMPARE(console->commandLine()->text(), typed.last());
        QTest::keyClick(console->commandLine(), Qt::Key_Up);
        QCOMPARE(console->commandLine()->text(), typed.at(typed.size() - 2));
        QTest::keyClick(console->commandLine(), Qt::Key_Down);
        QTest::keyClick(console->commandLine(), Qt::Key_Down);
        QCOMPARE(console->commandLine()->text(), QString());
        // Ctrl+R: the newest command holding what is typed; again: an older one.
        QTest::keyClick(console->commandLine(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(console->commandLine()->isSearching());
        QTest::keyClicks(console->commandLine(), QStringLiteral("1c"));
        QCOMPARE(console->commandLine()->text(), QStringLiteral("v 30 1C 0006"));
        QTest::keyClick(console->commandLine(), Qt::Key_Escape);
        QVERIFY(!console->commandLine()->isSearching());
        QCOMPARE(console->commandLine()->text(), QString());
        connectModule();
    }

    // The module stops answering (its process is stopped): the command shows
    // the time-out, in red, after the refresh read on the line has timed
    // out first.
    void aCommandToASilentModuleShowsTheTimeOut()
    {
        sim->signal(SIGSTOP);
        const auto* block =
            run(QStringLiteral("v 30 00 0001"), ModuleBase::RefreshTimeoutMs + ModuleBase::ConsoleTimeoutMs + 3000);
        sim->signal(SIGCONT);
        QVERIFY(block);
        QCOMPARE(block->state, ConsoleTranscript::State::TimedOut);
        QVERIFY(block->elapsedMs >= ModuleBase::ConsoleTimeoutMs);
        QVERIFY(console->transcriptView()->toPlainText().contains(QStringLiteral("time-out: no reply within 5 s")));
        QVERIFY(viewLineHas(QStringLiteral("time-out: no reply within 5 s"), CommandConsole::failureColour()));
        QCOMPARE(module()->boardState(), EBoardStatus::Connected);
        // It answers again: so does the console.
        const auto* again = run(QStringLiteral("v 30 02 0002"), ModuleBase::ConsoleTimeoutMs + 5000);
        QVERIFY(again);
        QCOMPARE(again->dataLine.trimmed(), numberedData(2, 2));

        // The pictures: a time-out, a read with its grid, a write, a failure,
        // and a settings page write being typed.
        QVERIFY(run(QStringLiteral("v 30 28 0014")));
        QVERIFY(run(QStringLiteral("w 30 01 AA FF")));
        QVERIFY(run(QStringLiteral("t")));
        QTest::keyClicks(console->commandLine(), QStringLiteral("w 40 01 00 06"));
        QVERIFY(
            console->hintLabel()->text().contains(QStringLiteral("page 40 is a settings page, which the boards lock")));
        savePicture(QSize(1024, 768), QStringLiteral("command-console-1024x768"));
        savePicture(QSize(1600, 900), QStringLiteral("command-console-1600x900"));
        window->resize(1024, 768);
    }
};

QTEST_MAIN(CommandConsoleTest)
#include "commandconsole_webtest.moc"
