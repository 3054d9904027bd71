// The module list of the main window against the real console and four
// simulated boards (372-KMX on COM201, 372-WQN2 on COM202, 372-MCX on
// COM203, 386-PBU on COM204), used as a user does: the list shows every
// module with its lamp, a click or Ctrl+N shows a module's own pages, the
// entry's menu renames it, sets its baud rate (kept in the project file)
// and removes it (its port is free at once), and a board that goes away
// turns only its own lamp red. Pictures of the window at 1024 x 768 and
// 1600 x 900 are left in the build folder.

#include "pagescript.h"
#include "appprojects.h"
#include "consolefixture.h"
#include "htmlcomms.h"
#include "mainwidget.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulelistentry.h"
#include "modulelistpanel.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "modulewidget.h"
#include "scriptedprojectdialogs.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <functional>

using guitest::waitUntil;

namespace {

// Shared by two boards, the 372-KMX and the 386-PBU, so this URL alone does not tell which of
// their modules is shown.
const QString KmxPage = QStringLiteral("qrc:/html/372-KMX/stack-view.html");
const QString WqnPage = QStringLiteral("qrc:/html/372-WQN2/main-view.html");
const QString McxPage = QStringLiteral("qrc:/html/372-MCX/MCX-main-view.html");

// The position of a board in boards() is also that of its simulator in sims and of its module and
// list entry, so one index serves for all of them.
struct Board {
    const char* board; // the simulator's --board
    // Given to the simulator as a number and turned into the name of the console's port by
    // portOf().
    int port;
    int type;          // the module's console kind
    QString page;      // the main page its module shows
    QString typeText;  // as the list names it
};

// The 372-KMX has to come first, since the module of the first run takes its place. Three boards
// share the console type 4 and differ in the page chosen for them, so the type alone does not
// identify a board.
const std::vector<Board>& boards()
{
    static const std::vector<Board> list{
        {"kmx", 201, 4, KmxPage, QStringLiteral("372-KMX")},
        {"wqn2", 202, 4, WqnPage, QStringLiteral("372-WQN2")},
        {"mcx", 203, 4, McxPage, QStringLiteral("372-MCX")},
        {"pbu", 204, 3, KmxPage, QStringLiteral("386-PBU")},
    };
    return list;
}

// Port 202 gives "COM202", the form that port lists, menus and entries use.
QString portOf(const Board& board) { return QStringLiteral("COM%1").arg(board.port); }

} // namespace

class ModuleListTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<testsupport::ModsimProcess>> sims;
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    std::shared_ptr<ScriptedProjectDialogs> dialogs = std::make_shared<ScriptedProjectDialogs>();
    // The window owns this widget and the panel below; both pointers are void once it is reset.
    ModuleWidget* widget = nullptr;
    ModuleListPanel* panel = nullptr;

    // Past the end it gives null; a negative index is not caught. Tests fetch entries by index
    // again after a load or a removal and do not keep the old pointers.
    ModuleListEntry* entry(int index) const
    {
        return index < static_cast<int>(panel->entries().size()) ? panel->entries()[static_cast<std::size_t>(index)]
                                                                 : nullptr;
    }

    ModuleBasePtr moduleOn(const QString& port) const
    {
        for (const auto& module : manager->moduleList())
            if (module->selectedPortName() == port)
                return module;
        return nullptr;
    }

    // Answers the next modal dialog with answer() once it shows; whether one came.
    bool answerDialog(const std::function<void()>& open, const std::function<void(QWidget*)>& answer)
    {
        // open() may block in the dialog's own event loop until it is answered, so the answer
        // comes from a timer that keeps firing there. If open() returns at once, the wait after it
        // gives the dialog time to show.
        bool answered = false;
        QTimer catcher;
        catcher.setInterval(50);
        connect(&catcher, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            // A dialog can be the active modal one before it is visible; it is left for a later
            // tick.
            if (!dialog || !dialog->isVisible() || answered)
                return;
            // Set before answer() runs, because the answer may process events, and a further tick
            // would then answer a second time.
            answered = true;
            answer(dialog);
        });
        catcher.start();
        open();
        waitUntil([&] { return answered; }, 10000);
        return answered;
    }

    // Finds the submenu by object name and the entry by its data, such as a port name or a rate,
    // so the visible text may change. Null means that either is missing.
    QAction* menuAction(QMenu* menu, const char* name, const QVariant& data) const
    {
        auto* submenu = menu->findChild<QMenu*>(QString::fromLatin1(name));
        if (!submenu)
            return nullptr;
        for (QAction* action : submenu->actions())
            if (action->data() == data)
                return action;
        return nullptr;
    }

    // Takes the first descriptor of the type, which is enough for the three boards of type 4. The
    // module appears in the list later, so callers wait for the count; an unknown type adds
    // nothing and lets that wait fail.
    void addModule(int type)
    {
        for (const auto& descriptor : manager->descriptorList())
            if (descriptor->type == type) {
                manager->AddModule(descriptor);
                return;
            }
    }

    bool allConnected() const
    {
        const auto modules = manager->moduleList();
        // The size is compared first, since all_of is true for an empty list and would report
        // success while a project is still loading.
        return modules.size() == boards().size() &&
               std::all_of(modules.begin(), modules.end(),
                           [](const ModuleBasePtr& m) { return m->boardState() == EBoardStatus::Connected; });
    }

    // Works on the page shown at the moment; callers wait with pageShown() before they rely on it.
    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    // Needs the exact URL and a visible widget, as the view can carry the new URL while it is
    // still hidden.
    bool pageShown(const QString& url)
    {
        return waitUntil([&] { return widget->isVisible() && widget->view() && widget->view()->url() == QUrl(url); },
                         20000);
    }

    void savePicture(const QSize& size, const QString& name)
    {
        QVERIFY(rig.savePicture(size, QStringLiteral(VAREN_TEST_ARTIFACTS "/%1.png").arg(name)));
    }

private slots:
    void initTestCase()
    {
        for (const Board& board : boards())
            sims.push_back(std::make_unique<testsupport::ModsimProcess>(
                std::vector<std::string>{"--board", board.board, "--port", std::to_string(board.port)}));
        rig.start();
        rig.createWindow(dialogs);
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        widget = window->findChild<ModuleWidget*>();
        panel = window->findChild<ModuleListPanel*>();
        QVERIFY(widget && panel);

        // The first run's 372-KMX, then one module per further board, each
        // given its port in its entry's menu, as a user does.
        QVERIFY(waitUntil([&] { return manager->moduleList().size() == 1; }, 10000));
        for (std::size_t i = 1; i < boards().size(); ++i)
            addModule(boards()[i].type);
        QVERIFY(waitUntil([&] { return panel->entries().size() == boards().size(); }, 10000));
        for (std::size_t i = 0; i < boards().size(); ++i) {
            ModuleListEntry* e = entry(static_cast<int>(i));
            const QString port = portOf(boards()[i]);
            QVERIFY(waitUntil([&] { return e->module()->portList().contains(port); }, 10000));
            std::unique_ptr<QMenu> menu(e->buildMenu(nullptr));
            QAction* choice = menuAction(menu.get(), "menuPort", port);
            QVERIFY(choice);
            QCOMPARE(choice->text(), port + QStringLiteral(" \u2014 module simulator")); // what is behind it
            choice->trigger();
        }
        QVERIFY(waitUntil([&] { return allConnected(); }, 20000));

        // Each module's pages show its own board: chosen once, while it is shown.
        for (std::size_t i = 0; i < boards().size(); ++i) {
            manager->SelectModule(entry(static_cast<int>(i))->module());
            QVERIFY(pageShown(QStringLiteral("qrc:/html/board-select.html"))); // nothing chosen yet
            widget->view()->load(QUrl(boards()[i].page));
            QVERIFY(pageShown(boards()[i].page));
        }
        // The 372-KMX in view for the pictures.
        manager->SelectModule(entry(0)->module());
        QVERIFY(pageShown(KmxPage));
    }

    void cleanupTestCase()
    {
        rig.stop();
        sims.clear();
    }

    void theListShowsEveryModuleWithItsLamp()
    {
        QCOMPARE(panel->entries().size(), boards().size());
        for (std::size_t i = 0; i < boards().size(); ++i) {
            ModuleListEntry* e = entry(static_cast<int>(i));
            QCOMPARE(e->module(), manager->moduleList()[i]); // project order
            QCOMPARE(e->lampName(), QStringLiteral("good"));
            // Without a name of its own a module is listed by its type, as the board's page has
            // settled it, so the text is waited for.
            QVERIFY(waitUntil([&] { return e->findChild<QLabel*>(QStringLiteral("name"))->text() == boards()[i].typeText; }));
            // For the second board this reads "372-WQN2 · COM202".
            QCOMPARE(e->findChild<QLabel*>(QStringLiteral("detail"))->text(),
                     QStringLiteral("%1 · %2").arg(boards()[i].typeText, portOf(boards()[i])));
            // The age is text for a module without fresh replies; while it is connected it stays
            // empty.
            QCOMPARE(e->ageText(), QString()); // connected
        }
        // At 1600 pixels the list has room beside the pages; at 1024 it
        // leaves them their width as a strip of lamps, until the user opens it.
        savePicture(QSize(1600, 900), QStringLiteral("module-list-1600x900"));
        // No user choice exists yet, so the width alone decides here and at the next size.
        QVERIFY(!panel->isCollapsed());
        savePicture(QSize(1024, 768), QStringLiteral("module-list-collapsed-1024x768"));
        QVERIFY(panel->isCollapsed());
        QCOMPARE(panel->width(), int(ModuleListPanel::CollapsedWidth));
        QTest::mouseClick(panel->collapseButton(), Qt::LeftButton);
        QVERIFY(!panel->isCollapsed());
        // From here on the width no longer decides, as the user opened the list at a size that
        // would collapse it.
        QVERIFY(panel->hasUserChoice());
        savePicture(QSize(1024, 768), QStringLiteral("module-list-1024x768"));
        window->resize(1600, 900);
        QTest::mouseClick(panel->collapseButton(), Qt::LeftButton);
        QVERIFY(panel->isCollapsed()); // the user's choice holds at any width
        // Hands the decision back to the width: at 1600 the list opens at once, and at 1024 it
        // collapses again.
        panel->clearUserChoice();
        QVERIFY(!panel->isCollapsed());
        window->resize(1024, 768);
        QVERIFY(panel->isCollapsed());
        panel->setCollapsed(false); // the rest of the test clicks names
    }

    void aClickOrCtrlNumberShowsTheModulesOwnPages()
    {
        // Entry 0 is in view at the start, so going down from 3 makes every step a real change: a
        // click on 3, Ctrl+3 for entry 2, a click on 1, Ctrl+1 for entry 0.
        for (int i = static_cast<int>(boards().size()) - 1; i >= 0; --i) {
            ModuleListEntry* e = entry(i);
            if (i % 2)
                QTest::mouseClick(e, Qt::LeftButton);
            else // with the page's view focused, as it is while a user reads it
                QTest::keyClick(widget->view()->focusProxy() ? widget->view()->focusProxy() : window.get(),
                                static_cast<Qt::Key>(Qt::Key_1 + i), Qt::ControlModifier);
            // Manager and widget are compared without a wait: the selection has changed by the
            // time the click or key returns, and only the page takes longer.
            QCOMPARE(manager->selectedModule(), e->module());
            QCOMPARE(widget->module(), e->module());
            QVERIFY(pageShown(boards()[static_cast<std::size_t>(i)].page));
            // The ports the page lists come with what is behind them.
            QVERIFY(waitUntil([&] {
                // The fallbacks give an empty list while the page has no port information yet, so
                // the poll goes on without a script error.
                return js(QStringLiteral("JSON.stringify((window.portinfo || {}).descriptions || [])"))
                    .toString()
                    .contains(portOf(boards()[static_cast<std::size_t>(i)]) + QStringLiteral(" \u2014 module simulator"));
            }, 10000));
            // Goes through all entries, so that one left marked from the round before is noticed
            // too.
            for (int j = 0; j < static_cast<int>(boards().size()); ++j)
                QCOMPARE(entry(j)->isSelected(), j == i);
            // What the page asks for goes to this module's line only.
            QSignalSpy sent(e->module().get(), &ClientDevice::setProperty);
            // Watches the page's side while the other spy watches this module. Once a command of
            // the page has been executed, the module must have been asked for something.
            QSignalSpy shown(widget->comms(), &HtmlComms::cmd_executed);
            QVERIFY(waitUntil([&] { return shown.count() > 0; }, 10000));
            QVERIFY(sent.count() > 0);
        }
    }

    void renameAndBaudRateSurviveSaveAndLoad()
    {
        ModuleListEntry* wqn = entry(1);
        QVERIFY(answerDialog([&] { wqn->rename(); },
                             [](QWidget* dialog) {
                                 auto* input = qobject_cast<QInputDialog*>(dialog);
                                 QVERIFY(input);
                                 // The name is tidied when it is taken over: outer spaces go and
                                 // runs inside shrink to one, so "  Rack B   uplink " becomes
                                 // "Rack B uplink".
                                 input->setTextValue(QStringLiteral("  Rack B   uplink "));
                                 input->accept();
                             }));
        QCOMPARE(wqn->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Rack B uplink"));

        std::unique_ptr<QMenu> menu(wqn->buildMenu(nullptr));
        QAction* rate = menuAction(menu.get(), "menuBaudRate", 57600);
        QVERIFY(rate);
        rate->trigger();
        ModuleListEntry* mcx = entry(2);
        std::unique_ptr<QMenu> mcxMenu(mcx->buildMenu(nullptr));
        // The data 0 marks the entry for a rate of one's own; triggering it opens a number dialog,
        // where the fixed rates act at once.
        QAction* custom = menuAction(mcxMenu.get(), "menuBaudRate", 0);
        QVERIFY(custom);
        QVERIFY(answerDialog([&] { custom->trigger(); },
                             [](QWidget* dialog) {
                                 auto* input = qobject_cast<QInputDialog*>(dialog);
                                 QVERIFY(input);
                                 input->setIntValue(250000);
                                 input->accept();
                             }));
        // In force as soon as the dialog closes, before anything is saved.
        QCOMPARE(mcx->module()->settings->baudrate, 250000);

        const QString file = QDir::homePath() + QStringLiteral("/rack.vdp");
        QVERIFY(window->appProjects()->saveProjectFile(file, false));
        // Reading the file may replace modules and entries, so the checks below fetch each by
        // index and no longer use wqn or mcx.
        QVERIFY(window->appProjects()->openProjectFile(file, false));
        QVERIFY(waitUntil([&] { return panel->entries().size() == boards().size(); }, 10000));
        QVERIFY(waitUntil([&] { return allConnected(); }, 20000));
        // Saved and loaded order are the same: the ports have to come back as COM201 to COM204,
        // each in its place.
        for (std::size_t i = 0; i < boards().size(); ++i)
            QCOMPARE(entry(static_cast<int>(i))->module()->selectedPortName(), portOf(boards()[i]));
        QCOMPARE(QString::fromStdString(entry(1)->module()->settings->name), QStringLiteral("Rack B uplink"));
        QCOMPARE(entry(1)->findChild<QLabel*>(QStringLiteral("detail"))->text(), QStringLiteral("372-WQN2 · COM202"));
        QCOMPARE(entry(1)->module()->settings->baudrate, 57600);
        QCOMPARE(entry(2)->module()->settings->baudrate, 250000);
        // Nobody touched this module's rate, so it shows the default and that the other rates did
        // not spill over.
        QCOMPARE(entry(0)->module()->settings->baudrate, 115200);
        // The boards' pages come back with their modules.
        QTest::mouseClick(entry(2), Qt::LeftButton);
        QVERIFY(pageShown(McxPage));
    }

    void removingAModuleFreesItsPort()
    {
        const QString port = portOf(boards()[3]);
        ModuleListEntry* pbu = entry(3);
        // This copy of the pointer keeps the module alive after the manager drops it, so that it
        // can be asked below whether it was released.
        const ModuleBasePtr removed = pbu->module();
        QTest::mouseClick(pbu, Qt::LeftButton);
        QCOMPARE(manager->selectedModule(), removed);
        // Cancel keeps it; Remove removes it.
        QVERIFY(answerDialog([&] { pbu->askToRemove(); },
                             [](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click(); }));
        // After Cancel all four are still there, and the same entry can be asked again.
        QCOMPARE(panel->entries().size(), boards().size());
        QVERIFY(answerDialog([&] { pbu->askToRemove(); },
                             [](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); }));
        QCOMPARE(panel->entries().size(), boards().size() - 1);
        // Checked without a wait: the release has to be complete when askToRemove() returns.
        QVERIFY(removed->isReleased());
        // The view shows the neighbour, not nothing.
        QCOMPARE(manager->selectedModule(), entry(2)->module());

        // The new module goes to the end and takes index 3 again, so the match between boards,
        // simulators and entries still holds for the tests below.
        addModule(3);
        QVERIFY(waitUntil([&] { return panel->entries().size() == boards().size(); }, 10000));
        ModuleListEntry* added = entry(3);
        QVERIFY(waitUntil([&] { return added->module()->portList().contains(port); }, 10000));
        added->choosePort(port);
        // The proof that the port was given up: a second module can connect on COM204.
        QVERIFY(waitUntil([&] { return added->module()->boardState() == EBoardStatus::Connected; }, 15000));
        QCOMPARE(added->lampName(), QStringLiteral("good"));
    }

    void aSecondModuleOnAPortIsRefusedNamingTheHolder()
    {
        // The holder's name, as renameAndBaudRateSurviveSaveAndLoad gives it (run alone: given here).
        entry(1)->module()->settings->name = "Rack B uplink";
        ModuleListEntry* mcx = entry(2);
        QString text;
        QVERIFY(answerDialog([&] { mcx->choosePort(portOf(boards()[1])); },
                             [&](QWidget* dialog) {
                                 auto* box = qobject_cast<QMessageBox*>(dialog);
                                 QVERIFY(box);
                                 text = box->text();
                                 box->button(QMessageBox::Ok)->click();
                             }));
        QCOMPARE(text, QStringLiteral("COM202 is used by the module \"Rack B uplink\" (372-WQN2)."));
        QCOMPARE(mcx->module()->selectedPortName(), portOf(boards()[2]));
    }

    void aBoardThatGoesAwayTurnsOnlyItsLampRed()
    {
        QVERIFY(allConnected());
        // Not the module shown: nothing of its page reads from it.
        QTest::mouseClick(entry(0), Qt::LeftButton);
        sims[2]->signal(SIGKILL);
        ModuleListEntry* gone = entry(2);
        QVERIFY(waitUntil([&] { return gone->lampName() == QLatin1String("error"); }, 20000));
        QVERIFY(gone->ageText().startsWith(QLatin1String("Last reply ")));
        savePicture(QSize(1024, 768), QStringLiteral("module-list-board-gone-1024x768"));
        // A quiet time, long enough for a line the gone board held up to show as old data; nothing to wait for.
        QTest::qWait(ModuleListEntry::StalePartialMs + 500);
        for (int i = 0; i < static_cast<int>(boards().size()); ++i)
            if (i != 2)
                QCOMPARE(entry(i)->lampName(), QStringLiteral("good"));
    }

    // A board that stops answering while another module is shown: its
    // lamp turns as the pages turn theirs for old data, and back.
    void aSilentBoardIsMarkedByTheAgeOfItsLastReply()
    {
        // The fourth board, while the module in view is still the first, selected by the test
        // before.
        ModuleListEntry* silent = entry(3);
        // The lamp has to start from green, or the change below would prove nothing.
        QVERIFY(waitUntil([&] { return silent->lampName() == QLatin1String("good"); }, 15000));
        // The module is not in view, so its background refresh is confirmed before the board falls
        // silent.
        QVERIFY(silent->module()->backgroundRefresh());
        // SIGSTOP suspends the process without ending it: replies stop while the simulator still
        // exists, unlike after the SIGKILL above.
        sims[3]->signal(SIGSTOP);
        // The lamp passes through "partial" before it reaches "error". The two waits in this order
        // show that the middle step is not skipped.
        QVERIFY(waitUntil([&] { return silent->lampName() == QLatin1String("partial"); }, 10000));
        QVERIFY(waitUntil([&] { return silent->lampName() == QLatin1String("error"); }, 20000));
        QVERIFY(silent->ageText().startsWith(QLatin1String("Last reply ")));
        QCOMPARE(entry(0)->lampName(), QStringLiteral("good"));
        // The same process goes on where it stopped, and the lamp has to turn back by itself,
        // without the port being chosen again.
        sims[3]->signal(SIGCONT);
        QVERIFY(waitUntil([&] { return silent->lampName() == QLatin1String("good"); }, 15000));
    }
};

QTEST_MAIN(ModuleListTest)
#include "modulelist_webtest.moc"
