// The main window against the real console, module manager and simulator:
// the first run, console-ready notices, the add-module dialog and the close
// sequence with its project question and stored window state.

#include "addmodulebutton.h"
#include "addmoduledialog.h"
#include "addmoduleitem.h"
#include "appprojects.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "module372kmx.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "modulewidget.h"
#include "projectsettings.h"
#include "scriptedprojectdialogs.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <map>

using guitest::waitUntil;
using Answer = IProjectDialogs::SaveAnswer;
// Lets the enum be stored in a QVariant, which the "answer" column of closeAsksForANamedProject
// and its QFETCH need. The macro specialises a Qt template, so it stays at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(IProjectDialogs::SaveAnswer)

namespace {

// Stands in for the console thread in the close sequence: it ends a little
// after it was told to quit, so the window has to wait for its notice.
class SlowThread : public QThread {
protected:
    void run() override
    {
        // Returns once quit() arrives. QThread sends finished() after run() returns, so the notice
        // comes at least 300 ms after the request.
        exec();
        msleep(300); // the slowness this stand-in is for: it ends a while after it was told to quit
    }
};

// A file that is missing or cannot be opened reads as empty, so callers check for content before
// they compare.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Drives one window and one console through a whole session. Qt Test runs the slots in the order
// they are declared, and they build on each other: the first needs an untouched start, those in
// the middle begin and end with one default module, and the last turns the default project into a
// named one, after which the default-project checks would no longer hold. Helpers wait for the
// module count to settle, because modules come and go through console requests.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ModsimProcess> sim;
    // Must be declared before the two references below, which bind to its members. They are bound
    // while the pointers may still be empty and see whatever rig.start() and rig.createWindow()
    // put there later.
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    // Shared with the window's AppProjects. Tests queue replies in saveFiles and saveAnswers
    // beforehand and read back in questions what was asked.
    std::shared_ptr<ScriptedProjectDialogs> dialogs = std::make_shared<ScriptedProjectDialogs>();

    QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    // Waits until no request is open and the module count holds for a while.
    bool settlesAt(std::size_t count)
    {
        // Both conditions must hold in the same check: the right count with a request still open
        // could change a moment later.
        if (!waitUntil([&] { return manager->pendingRequestCount() == 0 && manager->moduleList().size() == count; }))
            return false;
        QTest::qWait(300); // the while the count must hold: a module that must not come would come unasked, nothing to wait for
        return manager->pendingRequestCount() == 0 && manager->moduleList().size() == count;
    }

    // Lists the descriptor types from position from onwards. With modules of types 4, 3, 4 and
    // from = 1 the result is 3, 4: what was added after the first module. A from at or past the
    // end gives an empty list.
    static std::vector<int> types(const std::vector<ModuleBasePtr>& modules, std::size_t from = 0)
    {
        std::vector<int> result;
        for (std::size_t i = from; i < modules.size(); ++i)
            result.push_back(modules[i]->descriptor->type);
        return result;
    }

    // Opens the dialog the way a user does, through the action, and returns null if there is none
    // or it does not get exposed. Callers keep the result in a QPointer, since the dialog is
    // deleted when it closes.
    AddModuleDialog* openDialog()
    {
        action("actionAddModules")->trigger();
        AddModuleDialog* dialog = window->addModuleDialog();
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

    // Undoes an earlier close, which hides the window but leaves the object usable. A failed
    // QVERIFY in here returns from this helper alone; the calling test still goes on.
    void ensureShown()
    {
        if (!window->isVisible()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
    }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{"--board", "kmx", "--port", "201"});
        rig.start();
        // No catalogue in the folder: the built-in 386-PBU and 372-KMX descriptors.
        QCOMPARE(int(manager->descriptorList().size()), 2);
        // The window is made before the console starts, so it is already there when the console
        // first reports.
        rig.createWindow();
        rig.client->startConsole();
        QVERIFY(rig.showWindow());
        // AppProjects appears some time after the window is shown. The scripted dialogs go in as
        // soon as it exists, before a test can cause a project question that would wait for a
        // user.
        QVERIFY(waitUntil([&] { return window->appProjects() != nullptr; }));
        window->appProjects()->setDialogs(dialogs);
    }

    void cleanupTestCase()
    {
        rig.stop(true); // the modules quiet first
        sim.reset();
    }

    void firstRunShowsOneDefaultModule()
    {
        QCOMPARE(window->size(), QSize(1024, 768));
        QCOMPARE(window->windowTitle(), QStringLiteral("Varen Diagnostics"));
        QVERIFY(window->appProjects()->isDefaultProject());
        // Holds because nothing has been saved yet; closeSavesTheDefaultProjectWithoutAQuestion
        // later expects content in this same file.
        QVERIFY(!QFile::exists(window->appProjects()->defaultFile()));

        QVERIFY(settlesAt(1));
        const ModuleBasePtr module = manager->moduleList().front();
        QVERIFY(std::dynamic_pointer_cast<Module372KMX>(module));
        QCOMPARE(module->modelName(), QStringLiteral("372-KMX"));
        QCOMPARE(manager->selectedModule(), module);

        // The view shows it once its page has loaded.
        auto* view = window->findChild<ModuleWidget*>();
        QVERIFY(view);
        // The view is given its module at once but becomes visible later, hence the separate wait
        // below.
        QCOMPARE(view->module(), module);
        QVERIFY(waitUntil([&] { return view->isVisible(); }, 20000));

        // And the module reaches the simulated board.
        QVERIFY(waitUntil([&] { return module->portList().contains(QStringLiteral("COM201")); }, 10000));
        // The port is set after the module's own list offers it, so the connection does not depend
        // on how fast the ports are found.
        module->onSetSerialPort(QStringLiteral("COM201"));
        QVERIFY(waitUntil([&] { return module->boardState() == EBoardStatus::Connected; }, 15000));
    }

    void consoleReadyAgain_data()
    {
        // The rows cover a notice that must change nothing, one that must bring the default module
        // back, and two in a row that must still bring back one, not two.
        QTest::addColumn<bool>("emptyFirst");
        QTest::addColumn<int>("notices");
        QTest::newRow("module present") << false << 1;
        QTest::newRow("no module") << true << 1;
        QTest::newRow("no module, two notices at once") << true << 2;
    }
    void consoleReadyAgain()
    {
        QFETCH(bool, emptyFirst);
        QFETCH(int, notices);
        QVERIFY(settlesAt(1));
        // A copy of the shared pointers. It keeps the old modules alive after removal, so a new
        // module cannot turn up at an old address and compare equal by chance.
        const auto before = manager->moduleList();
        if (emptyFirst) {
            rig.removeModules();
            QVERIFY(manager->moduleList().empty());
        }
        // The notices go out back to back, without the test waiting in between, so the second
        // comes before the test has seen the first one's module settle.
        for (int i = 0; i < notices; ++i)
            emit manager->consoleReady();

        QVERIFY(settlesAt(1));
        QCOMPARE(types(manager->moduleList()), std::vector<int>{4});
        // Compares pointers, not types: with a module present the very same object must remain,
        // and after emptying it must be a new one.
        QCOMPARE(manager->moduleList() == before, !emptyFirst);
    }

    void addModuleDialogStartsEmpty()
    {
        QPointer<AddModuleDialog> dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(action("actionAddModules")->isChecked());
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Module(s)"));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);

        const QList<AddModuleItem*> tiles = dialog->tiles();
        const auto& descriptors = manager->descriptorList();
        QCOMPARE(tiles.size(), int(descriptors.size()));
        // The tiles follow the order of the descriptors. The tests below rely on that when they
        // pick tiles[0] and tiles[1].
        for (int i = 0; i < tiles.size(); ++i) {
            QCOMPARE(tiles[i]->descriptor(), descriptors[std::size_t(i)]);
            QCOMPARE(tiles[i]->button()->text(), descriptors[std::size_t(i)]->name);
            QVERIFY(!tiles[i]->isChecked());
        }
        auto* add = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_AddModule"));
        QVERIFY(add);
        QVERIFY(!add->isEnabled());

        // Checking enables Add, unchecking the last tile disables it again.
        QTest::mouseClick(tiles[0]->button(), Qt::LeftButton);
        QVERIFY(tiles[0]->isChecked());
        QVERIFY(add->isEnabled());
        QTest::mouseClick(tiles[0]->button(), Qt::LeftButton);
        QVERIFY(!add->isEnabled());

        // Triggering again while it is open shows the same dialog.
        action("actionAddModules")->trigger();
        QCOMPARE(window->addModuleDialog(), dialog.data());

        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel")), Qt::LeftButton);
        // The QPointer turns null when the dialog is destroyed, so this waits for deletion and not
        // just for hiding.
        QVERIFY(waitUntil([&] { return dialog.isNull(); }));
        QVERIFY(!window->addModuleDialog());
        QVERIFY(!action("actionAddModules")->isChecked());
        QVERIFY(settlesAt(1));
    }

    // Tiles are 386-PBU (type 3), then 372-KMX (type 4).
    void addModuleDialogGestures_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<std::vector<int>>("added");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("two checked tiles, Add") << "add both" << std::vector<int>{3, 4} << false;
        QTest::newRow("left double-click") << "double-click 372-KMX" << std::vector<int>{4} << false;
        QTest::newRow("right click and double-click") << "right 386-PBU" << std::vector<int>{} << true;
    }
    void addModuleDialogGestures()
    {
        QFETCH(QString, gesture);
        QFETCH(std::vector<int>, added);
        QFETCH(bool, staysOpen);
        QVERIFY(settlesAt(1));
        const std::size_t before = manager->moduleList().size();

        QPointer<AddModuleDialog> dialog = openDialog();
        QVERIFY(dialog);
        std::vector<int> asked;
        // Records the dialog's requests in the order they are sent, apart from the modules that
        // result, so a wrong request and a wrong outcome can be told apart.
        connect(dialog.data(), &AddModuleDialog::addModule, this,
                [&asked](std::shared_ptr<ModuleDescriptor> descriptor) { asked.push_back(descriptor->type); });
        const QList<AddModuleItem*> tiles = dialog->tiles();
        auto* add = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_AddModule"));

        if (gesture == QLatin1String("add both")) {
            QTest::mouseClick(tiles[0]->button(), Qt::LeftButton);
            QTest::mouseClick(tiles[1]->button(), Qt::LeftButton);
            QTest::mouseClick(add, Qt::LeftButton);
        } else if (gesture == QLatin1String("double-click 372-KMX")) {
            QTest::mouseDClick(tiles[1]->button(), Qt::LeftButton);
        } else {
            QTest::mouseClick(tiles[0]->button(), Qt::RightButton);
            QTest::mouseDClick(tiles[0]->button(), Qt::RightButton);
            QVERIFY(!tiles[0]->isChecked());
            QVERIFY(!add->isEnabled());
        }

        // With one module before and two added the count must settle at 3. The quiet time in
        // settlesAt also catches a surplus module, such as a double-click that counts twice.
        QVERIFY(settlesAt(before + added.size()));
        QCOMPARE(types(manager->moduleList(), before), added);
        QCOMPARE(asked, added);
        if (staysOpen) {
            QVERIFY(dialog && dialog->isVisible());
            // Nothing in this row closes the dialog, so the test does; the wait below would
            // otherwise run out.
            dialog->close();
        }
        QVERIFY(waitUntil([&] { return dialog.isNull(); }));
        QVERIFY(!action("actionAddModules")->isChecked());

        // Back to the one default module.
        for (std::size_t i = manager->moduleList().size(); i > before; --i) {
            const ModuleBasePtr module = manager->moduleList().back();
            module->onSetSerialPort(QString::fromLatin1(NoPortName));
            manager->RemoveModule(module);
        }
    }

    // Tiles are 386-PBU (type 3), then 372-KMX (type 4); keys go to the widget with the focus.
    void addModuleDialogByKeyboard_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<std::vector<int>>("added");
        // The focus starts on the first tile. Here Space checks it, Tab moves on, Space checks the
        // second and Enter adds both. With nothing checked, Enter adds the focused tile, as in the
        // second row.
        QTest::newRow("Space, Tab, Space, Enter") << "space tab space enter" << std::vector<int>{3, 4};
        QTest::newRow("arrow to the second tile, Enter") << "right enter" << std::vector<int>{4};
        QTest::newRow("arrows stop at the ends") << "left left enter" << std::vector<int>{3};
        QTest::newRow("Space checks, Space unchecks, Enter adds the focused") << "space space enter" << std::vector<int>{3};
        QTest::newRow("Tab to Add, Enter") << "space tab tab enter" << std::vector<int>{3};
        QTest::newRow("Tab to Cancel, Enter") << "space tab tab tab enter" << std::vector<int>{};
        QTest::newRow("Esc") << "space escape" << std::vector<int>{};
    }
    void addModuleDialogByKeyboard()
    {
        QFETCH(QString, keys);
        QFETCH(std::vector<int>, added);
        QVERIFY(settlesAt(1));
        const std::size_t before = manager->moduleList().size();

        QPointer<AddModuleDialog> dialog = openDialog();
        QVERIFY(dialog);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // keys would have no target.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Centred on the window.
        QVERIFY2((dialog->frameGeometry().center() - window->frameGeometry().center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("dialog at %1,%2").arg(dialog->x()).arg(dialog->y())));
        if (keys == QLatin1String("space tab space enter"))
            QDir().mkpath(QStringLiteral(VAREN_TEST_ARTIFACTS));
        const std::map<QString, Qt::Key> named{{"space", Qt::Key_Space}, {"tab", Qt::Key_Tab},
                                               {"left", Qt::Key_Left},   {"right", Qt::Key_Right},
                                               {"enter", Qt::Key_Return}, {"escape", Qt::Key_Escape}};
        for (const QString& key : keys.split(QLatin1Char(' '))) {
            // Looked up again for each key, because the previous one may have moved the focus or
            // closed the dialog.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY2(focused && dialog && dialog->isAncestorOf(focused), qPrintable(key));
            if (key == QLatin1String("enter") && keys == QLatin1String("space tab space enter"))
                dialog->grab().save(QStringLiteral(VAREN_TEST_ARTIFACTS "/add-module-dialog-keyboard.png"));
            // at() throws for a word that is not in the map, so a misspelt row cannot pass as a
            // key that does nothing.
            QTest::keyClick(focused, named.at(key));
        }
        QVERIFY(waitUntil([&] { return dialog.isNull(); }));
        QVERIFY(settlesAt(before + added.size()));
        QCOMPARE(types(manager->moduleList(), before), added);
        for (std::size_t i = manager->moduleList().size(); i > before; --i) {
            const ModuleBasePtr module = manager->moduleList().back();
            module->onSetSerialPort(QString::fromLatin1(NoPortName));
            manager->RemoveModule(module);
        }
    }

    // A console thread that never ends does not keep the window open.
    void closeGivesUpOnAConsoleThatNeverEnds()
    {
        QSignalSpy closeConsole(window.get(), &MainWindow::closeConsole);
        // A short limit keeps the test quick. No consoleFinished is sent here, so the close must
        // last at least these 300 ms and then go through anyway.
        window->setConsoleFinishTimeout(300);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(closeConsole.count(), 1);
        QVERIFY(!window->isVisible());
        // The next test's thread ends 300 ms after it is told to quit, so the short limit must not
        // stay in force.
        window->setConsoleFinishTimeout(MainWindow::ConsoleFinishTimeoutMs);
        ensureShown();
    }

    void closeSavesTheDefaultProjectWithoutAQuestion()
    {
        QVERIFY(settlesAt(1));
        AppProjects& projects = *window->appProjects();
        QVERIFY(projects.isDefaultProject());
        // Flipping the flag makes a change whatever its value was.
        window->projectSettings()->setSoundEnabled(!window->projectSettings()->soundEnabled());
        QVERIFY(projects.isProjectModified(projects.currentFile()));

        SlowThread console;
        console.start();
        // The round trip of a close: closeConsole makes the thread quit, and its finished signal
        // comes back as consoleFinished. That signal is sent from the other thread and reaches the
        // window through its event queue, so events must be handled while the close waits.
        connect(window.get(), &MainWindow::closeConsole, &console, &QThread::quit);
        connect(&console, &QThread::finished, window.get(), &MainWindow::consoleFinished);
        QSignalSpy closeConsole(window.get(), &MainWindow::closeConsole);
        QSignalSpy closing(window.get(), &MainWindow::closing);
        // Differs from the 1024 x 768 start size, so the size restored below can come from nowhere
        // but this close.
        window->resize(1100, 800);

        QVERIFY(window->close());
        QVERIFY(console.isFinished()); // the close waited for the console's notice
        QVERIFY(!window->isVisible());
        QCOMPARE(closeConsole.count(), 1);
        QCOMPARE(closing.count(), 1);
        // Counts questions over the whole run, so this must stay ahead of the tests that provoke
        // one.
        QVERIFY(dialogs->questions.empty());

        const QByteArray saved = contentsOf(projects.defaultFile());
        QVERIFY(saved.contains("<type>4</type>"));
        QVERIFY(!projects.isProjectModified(projects.currentFile()));

        QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
        const QByteArray geometry = settings.value(QStringLiteral("mainwindow/geometry")).toByteArray();
        QVERIFY(!geometry.isEmpty());
        QVERIFY(!settings.value(QStringLiteral("mainwindow/windowState")).toByteArray().isEmpty());
        // The stored geometry brings a new window back to the same size.
        MainWindow restored(nullptr);
        QVERIFY(restored.restoreGeometry(geometry));
        QCOMPARE(restored.size(), QSize(1100, 800));

        // Cuts the links in both directions while the local thread object still exists, so later
        // closes no longer involve it.
        console.disconnect();
        window->disconnect(&console);
    }

    // The named project is saved first, then its sound flag changed.
    void closeAsksForANamedProject_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("written");
        // Cancel keeps the window open, Discard closes it and leaves the file as it was, and Save
        // closes it after writing the change.
        QTest::newRow("Cancel") << Answer::Cancel << true << false;
        QTest::newRow("Discard") << Answer::Discard << false << false;
        QTest::newRow("Save") << Answer::Save << false << true;
    }
    void closeAsksForANamedProject()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, staysOpen);
        QFETCH(bool, written);
        ensureShown();
        AppProjects& projects = *window->appProjects();
        const QString named = QDir::homePath() + QStringLiteral("/projects/bench.vdp");
        // True for the first row run; later rows find the project already named. The file name is
        // queued first because Save As asks for it during the call.
        if (projects.isDefaultProject()) {
            dialogs->saveFiles.push_back(named);
            projects.onSaveAs();
            QCOMPARE(window->windowTitle(), QStringLiteral("bench.vdp - Varen Diagnostics"));
        }
        QCOMPARE(projects.currentFile(), named);
        // Gives each row a clean start: after Cancel or Discard the changed flag of the row before
        // is still in memory.
        projects.onSave();
        const QByteArray before = contentsOf(named);
        QVERIFY(!before.isEmpty());
        window->projectSettings()->setSoundEnabled(!window->projectSettings()->soundEnabled());
        QVERIFY(projects.isProjectModified(named));

        QSignalSpy closeConsole(window.get(), &MainWindow::closeConsole);
        const std::size_t questions = dialogs->questions.size();
        // Queued beforehand, since the question is asked and answered inside close().
        dialogs->saveAnswers.push_back(answer);
        QCOMPARE(window->close(), !staysOpen);

        QCOMPARE(dialogs->questions.size(), questions + 1);
        QVERIFY(dialogs->questions.back().informativeText.contains(QStringLiteral("\"bench.vdp\"")));
        QCOMPARE(window->isVisible(), staysOpen);
        // A cancelled close must not have told the console to end, as the window goes on using it.
        QCOMPARE(closeConsole.count(), staysOpen ? 0 : 1);
        QCOMPARE(contentsOf(named) != before, written);
    }
};

int main(int argc, char** argv)
{
    // Qt needs this attribute before the application object exists, and Qt WebEngine relies on the
    // shared contexts. That is why main is written out here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    MainWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_webtest.moc"
