// The main window's projects against the real console and module manager,
// a fresh window for every case as start-up makes it: files that are
// refused at File > Open and at start, saved modules that cannot be
// restored, a project opened again, a save at close that cannot write, and
// a second instance on the same settings.

#include "appprojects.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "modulewidget.h"
#include "pagescript.h"
#include "projectsettings.h"
#include "scriptedprojectdialogs.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using guitest::waitUntil;
using Answer = IProjectDialogs::SaveAnswer;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A project of saved modules, each "type id", with no settings of their own.
QByteArray projectText(const QList<QPair<QByteArray, QByteArray>>& modules)
{
    QByteArray text = Declaration + "<project>\n    <modules>\n";
    for (const auto& module : modules)
        text += "        <module>\n            <type>" + module.first + "</type>\n            <id>" + module.second +
                "</id>\n        </module>\n";
    return text + "    </modules>\n</project>\n";
}

QSettings appSettings()
{
    return QSettings(AppProjects::OrganisationName, AppProjects::ApplicationName);
}

// The file size limit of the process, lowered for as long as it lives; the
// test ignores SIGXFSZ as the program does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    void (*handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

class WindowProjectsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ModsimProcess> sim;
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    std::shared_ptr<ScriptedProjectDialogs> dialogs;
    QString work;
    QString defaultFile;

    QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    AppProjects& projects() const { return *window->appProjects(); }
    QString file(const QString& name) const { return work + QLatin1Char('/') + name; }

    // A window as start-up makes it: set up, then told that the console is
    // ready, which creates the project manager and loads the current project.
    void startWindow()
    {
        rig.createWindow(dialogs);
        // The close sequence need not wait for a console thread here.
        connect(window.get(), &MainWindow::closeConsole, window.get(), &MainWindow::consoleFinished);
        emit manager->consoleReady();
        QVERIFY(window->appProjects());
        window->show();
        // A window told to leave at once is closed by its first events.
        if (!window->appProjects()->exitRequested())
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void dropWindow()
    {
        rig.removeModules();
        rig.dropWindow();
    }

    // Waits until no request is open and the module count holds for a while.
    bool settlesAt(std::size_t count)
    {
        if (!waitUntil([&] { return manager->pendingRequestCount() == 0 && manager->moduleList().size() == count; }))
            return false;
        QTest::qWait(300); // the while the count must hold: a module that must not come would come unasked, nothing to wait for
        return manager->pendingRequestCount() == 0 && manager->moduleList().size() == count;
    }

    void addModule(int type)
    {
        for (const auto& descriptor : manager->descriptorList())
            if (descriptor->type == type) {
                manager->AddModule(descriptor);
                return;
            }
        QFAIL("no descriptor of that type");
    }

    void openByMenu(const QString& path)
    {
        dialogs->openFiles.push_back(path);
        action("actionOpenProject")->trigger();
    }

    static std::vector<int> types(const QByteArray& text)
    {
        std::vector<int> result;
        int at = 0;
        while ((at = text.indexOf("<type>", at)) >= 0) {
            at += 6;
            result.push_back(text.mid(at, text.indexOf('<', at) - at).toInt());
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsSet("VAREN_TEST_ROOT"));
        sim = std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{"--board", "kmx", "--port", "201"});
        // No catalogue in the folder: the built-in 386-PBU and 372-KMX descriptors.
        rig.start();
        // The folder follows the application's names, which rig.start() sets.
        defaultFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/default.vdp");
        QSignalSpy ready(manager.get(), &ModuleManager::consoleReady);
        rig.client->startConsole();
        QVERIFY(ready.count() > 0 || ready.wait(5000));
    }

    void init()
    {
        static int round = 0;
        QSettings settings = appSettings();
        settings.clear();
        settings.sync();
        QFile::remove(defaultFile);
        work = QDir::homePath() + QStringLiteral("/work%1").arg(++round);
        QVERIFY(QDir().mkpath(work));
        dialogs = std::make_shared<ScriptedProjectDialogs>();
    }

    void cleanup() { dropWindow(); }

    void cleanupTestCase()
    {
        dropWindow();
        rig.stop();
        sim.reset();
    }

    // File > Open of a file that is refused leaves the window's project as
    // it was, and the close that follows leaves its file as it was; the
    // message's details give the real reason.
    void refusedOpenChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("detail"); // empty: the parser's own words
        QTest::newRow("no modules") << Declaration + "<project>\n    <project_settings>\n        <sound>false</sound>\n"
                                                     "    </project_settings>\n</project>\n"
                                    << "The project has no modules section.";
        QTest::newRow("type not a number") << projectText({{"4", "0"}, {"kmx", "1"}})
                                           << "The type \"kmx\" of saved module 2 is not a number.";
        QTest::newRow("not utf-8") << Declaration + "<project>\n    <modules>\n        <module><type>4</type><id>0</id>"
                                                    "<settings><motherboard_video1>Caf\xe9</motherboard_video1></settings>"
                                                    "</module>\n    </modules>\n</project>\n"
                                   << "The file is not valid utf-8 text: line 4 holds bytes that are not utf-8.";
        QTest::newRow("malformed") << Declaration + "<project>\n    <modules>\n        <module><type>4</ty" << "";
    }

    void refusedOpenChangesNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, detail);
        startWindow();
        QVERIFY(settlesAt(1));
        addModule(4);
        addModule(3);
        QVERIFY(settlesAt(3));
        QVERIFY(projects().saveIfModified(false));
        const QByteArray saved = contentsOf(defaultFile);
        QCOMPARE(types(saved), (std::vector<int>{4, 4, 3}));
        const std::vector<ModuleBasePtr> before = manager->moduleList();

        const QString refused = file(QStringLiteral("refused.vdp"));
        QVERIFY(writeText(refused, text));
        openByMenu(refused);

        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Load Failed"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("There was an error loading the project file:\n") + refused);
        QVERIFY(settlesAt(3));
        QVERIFY(manager->moduleList() == before);
        QCOMPARE(window->windowTitle(), QStringLiteral("Varen Diagnostics"));
        QVERIFY(projects().isDefaultProject());
        if (detail.isEmpty())
            QVERIFY(!dialogs->messages[0].detail.isEmpty());
        else
            QCOMPARE(dialogs->messages[0].detail, detail);

        QVERIFY(window->close());
        QVERIFY(dialogs->questions.empty());
        QCOMPARE(contentsOf(defaultFile), saved);
        QCOMPARE(contentsOf(refused), text);
    }

    // A remembered project that is refused at start: the session goes on in
    // the default project, nothing asks to save over the refused file, and
    // it is neither current nor recent any more.
    void refusedStartFileGivesTheDefaultProject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("does not parse") << Declaration + "<project>\n    <modules>\n        <module>";
        QTest::newRow("type not a number") << projectText({{"kmx", "0"}});
    }

    void refusedStartFileGivesTheDefaultProject()
    {
        QFETCH(QByteArray, text);
        const QString refused = file(QStringLiteral("refused.vdp"));
        QVERIFY(writeText(refused, text));
        QVERIFY(writeText(defaultFile, projectText({{"4", "0"}, {"3", "1"}})));
        {
            QSettings settings = appSettings();
            settings.setValue("project/current_file", refused);
            settings.setValue("project/recent_files", QStringList{refused});
        }

        startWindow();
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Load Failed"));
        QVERIFY(!dialogs->messages[0].detail.isEmpty());
        QVERIFY(settlesAt(2)); // the default project's modules
        QCOMPARE(manager->moduleList()[1]->modelName(), QStringLiteral("386-PBU"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Varen Diagnostics"));
        QVERIFY(projects().isDefaultProject());
        QVERIFY(projects().recentFiles().isEmpty());

        window->projectSettings()->setSoundEnabled(false);
        QVERIFY(window->close());
        QVERIFY(dialogs->questions.empty());
        QCOMPARE(contentsOf(refused), text);
        QVERIFY(contentsOf(defaultFile).contains("<sound>false</sound>"));
        dropWindow();
        QSettings settings = appSettings();
        QCOMPARE(settings.value("project/current_file").toString(), defaultFile);
        QVERIFY(settings.value("project/recent_files").toStringList().isEmpty());
    }

    // Saved modules that cannot be restored are named with the reason, the
    // default module stands in when none could be, and the next save keeps
    // them in their places.
    void savedModulesThatCannotBeRestored_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<std::vector<int>>("modules"); // the types in the window
        QTest::addColumn<std::vector<int>>("saved");   // the types in the file saved again
        QTest::newRow("none can be") << projectText({{"9", "0"}, {"4", "70000"}})
                                     << QStringList{"Saved module 1 (type 9, id 0): this version knows no module type 9.",
                                                    "Saved module 2 (type 4, id 70000): its id 70000 is not a module id "
                                                    "(the highest is 65534).",
                                                    "None of the saved modules could be restored, so a 372-KMX module "
                                                    "was added."}
                                     << std::vector<int>{4} << std::vector<int>{9, 4, 4};
        QTest::newRow("one can be") << projectText({{"3", "0"}, {"9", "1"}})
                                    << QStringList{"Saved module 2 (type 9, id 1): this version knows no module type 9."}
                                    << std::vector<int>{3} << std::vector<int>{3, 9};
    }

    void savedModulesThatCannotBeRestored()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, reported);
        QFETCH(std::vector<int>, modules);
        QFETCH(std::vector<int>, saved);
        startWindow();
        QVERIFY(settlesAt(1));
        QVERIFY(projects().saveIfModified(false));
        const QString path = file(QStringLiteral("later.vdp"));
        QVERIFY(writeText(path, text));
        openByMenu(path);

        QVERIFY(dialogs->messages.empty());
        QCOMPARE(dialogs->warnings.size(), std::size_t(1));
        QCOMPARE(dialogs->warnings[0].title, QStringLiteral("Modules Not Restored"));
        for (const QString& line : reported)
            QVERIFY2(dialogs->warnings[0].text.contains(line), qPrintable(dialogs->warnings[0].text));
        QVERIFY(settlesAt(modules.size()));
        std::vector<int> shown;
        for (const auto& module : manager->moduleList())
            shown.push_back(module->descriptor->type);
        QCOMPARE(shown, modules);
        QCOMPARE(projects().currentFile(), path);
        QCOMPARE(window->windowTitle(), QStringLiteral("later.vdp - Varen Diagnostics"));

        action("actionSave")->trigger();
        const QByteArray written = contentsOf(path);
        QCOMPARE(types(written), saved);
        QVERIFY(written.contains("<id>70000</id>") == text.contains("<id>70000</id>"));
    }

    // A project opened again is the same project: its module ids do not
    // grow, nothing asks at close, and its file stays byte for byte.
    void reopenedProjectIsUnchanged()
    {
        startWindow();
        QVERIFY(settlesAt(1));
        addModule(3);
        QVERIFY(settlesAt(2));
        const ModuleBasePtr kmx = manager->moduleList()[0];
        QVERIFY(waitUntil([&] { return kmx->portList().contains(QStringLiteral("COM201")); }, 10000));
        kmx->onSetSerialPort(QStringLiteral("COM201"));
        QVERIFY(waitUntil([&] { return kmx->boardState() == EBoardStatus::Connected; }, 15000));
        const QString path = file(QStringLiteral("bench.vdp"));
        dialogs->saveFiles.push_back(path);
        action("actionSaveAs")->trigger();
        const QByteArray saved = contentsOf(path);
        QVERIFY(saved.contains("COM201"));

        const QString other = file(QStringLiteral("other.vdp"));
        QVERIFY(writeText(other, projectText({{"4", "0"}})));
        openByMenu(other);
        QVERIFY(settlesAt(1));
        action("actionSave")->trigger(); // as the program writes it
        for (int round = 0; round < 2; ++round) {
            openByMenu(path);
            QVERIFY(settlesAt(2));
            QVERIFY2(!projects().isProjectModified(path), qPrintable(QStringLiteral("round %1").arg(round)));
        }
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->questions.empty());
        QVERIFY(window->close());
        QVERIFY(dialogs->questions.empty());
        QCOMPARE(contentsOf(path), saved);
    }

    // After New Project (the changes discarded) the new module, on no port,
    // shows none of the old module's values: its stack view has an empty
    // register store and "no live data", not the time of the old board's
    // last reply.
    void newProjectShowsNoneOfTheOldModulesValues()
    {
        const QUrl stackView(QStringLiteral("qrc:/html/372-KMX/stack-view.html"));
        startWindow();
        QVERIFY(settlesAt(1));
        const ModuleBasePtr old = manager->moduleList()[0];
        QVERIFY(waitUntil([&] { return old->portList().contains(QStringLiteral("COM201")); }, 10000));
        old->onSetSerialPort(QStringLiteral("COM201"));
        QVERIFY(waitUntil([&] { return old->boardState() == EBoardStatus::Connected; }, 15000));
        auto* widget = window->findChild<ModuleWidget*>();
        QVERIFY(widget);
        // The board chosen as its tile on the board choice page chooses it.
        QVERIFY(waitUntil([&] {
            return runPageScript(widget->view(), QStringLiteral("localStorage.setItem('currentBoard', '%1'); true")
                                                     .arg(stackView.toString()))
                .toBool();
        }, 10000));
        widget->view()->load(stackView);
        // What the page shows: the age of its data (the header's note when
        // no reply comes) and the pages it holds.
        const QString shownScript = QStringLiteral(
            "(function () { if (window.oldDocument || !window.i2c || typeof lastDataText !== 'function') return null;"
            " var pages = 0;"
            " window.i2c.local[0].forEach(function (p) { if (p) pages++; });"
            " return lastDataText() + ', ' + pages + ' pages'; })()");
        QVERIFY(waitUntil([&] {
            return runPageScript(widget->view(), shownScript).toString().startsWith(QLatin1String("last data"));
        }, 20000));

        QVERIFY(runPageScript(widget->view(), QStringLiteral("window.oldDocument = true")).toBool());
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        dialogs->saveAnswers.push_back(Answer::Discard);
        action("actionNewProject")->trigger();
        QVERIFY(settlesAt(1));
        const ModuleBasePtr fresh = manager->moduleList()[0];
        QVERIFY(fresh != old);
        QCOMPARE(fresh->selectedPortName(), QString());
        QVERIFY(waitUntil([&] {
            return widget->module() == fresh && loaded.count() > 0 && widget->view()->url() == stackView;
        }, 20000));
        QString shown;
        QVERIFY(waitUntil([&] { return !(shown = runPageScript(widget->view(), shownScript).toString()).isEmpty(); }, 10000));
        QCOMPARE(shown, QStringLiteral("no live data, 0 pages"));
    }

    // A close whose save cannot write (the file size limit stands in for a
    // full disk) offers to close without saving or to stay.
    void failedSaveAtCloseOffersDiscard_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("Discard") << true;
        QTest::newRow("Cancel") << false;
    }

    void failedSaveAtCloseOffersDiscard()
    {
        QFETCH(bool, discard);
        startWindow();
        QVERIFY(settlesAt(1));
        QVERIFY(projects().saveIfModified(false));
        const QByteArray saved = contentsOf(defaultFile);
        QVERIFY(saved.size() > 256);
        window->projectSettings()->setSoundEnabled(false);
        dialogs->discardAnswers.push_back(discard);
        bool closed = false;
        {
            FileSizeLimit limit(256);
            QVERIFY(limit.ok());
            closed = window->close();
        }
        QCOMPARE(closed, discard);
        QCOMPARE(window->isVisible(), !discard);
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(dialogs->discardQuestions.size(), std::size_t(1));
        QCOMPARE(dialogs->discardQuestions[0].title, QStringLiteral("Save Failed"));
        QCOMPARE(dialogs->discardQuestions[0].text, QStringLiteral("Unable to save the project file:\n") + defaultFile);
        QCOMPARE(contentsOf(defaultFile), saved);
        if (!discard) {
            // With room again the next close saves.
            QVERIFY(window->close());
            QVERIFY(contentsOf(defaultFile).contains("<sound>false</sound>"));
        }
    }

    // Another instance holds the settings: this one asks first; it opens a
    // project of its own or closes, and writes neither the settings nor the
    // default project.
    void secondInstanceOnTheSameSettings_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open a project") << true;
        QTest::newRow("exit") << false;
    }

    void secondInstanceOnTheSameSettings()
    {
        QFETCH(bool, open);
        const QString theirs = file(QStringLiteral("theirs.vdp"));
        const QString mine = file(QStringLiteral("mine.vdp"));
        QVERIFY(writeText(theirs, projectText({{"4", "0"}})));
        QVERIFY(writeText(mine, projectText({{"3", "0"}})));
        QVERIFY(writeText(defaultFile, projectText({{"4", "0"}, {"4", "1"}})));
        const QByteArray defaultBefore = contentsOf(defaultFile);
        {
            QSettings settings = appSettings();
            settings.setValue("project/current_file", theirs);
        }
        QLockFile first(AppProjects::settingsLockFile());
        QVERIFY(first.tryLock(0));

        if (open) {
            dialogs->instanceAnswers.push_back(IProjectDialogs::InstanceAnswer::OpenProject);
            dialogs->openFiles.push_back(mine);
        }
        startWindow();
        QCOMPARE(dialogs->instanceQuestions.size(), std::size_t(1));
        QCOMPARE(dialogs->instanceQuestions[0].text,
                 QStringLiteral("Another instance of Varen Diagnostics is already running with the same settings."));
        if (open) {
            QVERIFY(settlesAt(1));
            QCOMPARE(manager->moduleList()[0]->modelName(), QStringLiteral("386-PBU"));
            QCOMPARE(window->windowTitle(), QStringLiteral("mine.vdp - Varen Diagnostics"));
            action("actionSave")->trigger(); // its own project it may write
            QVERIFY(contentsOf(mine).contains("<settings>"));
            QVERIFY(window->close());
        } else {
            QVERIFY(waitUntil([&] { return !window->isVisible(); }));
            QVERIFY(settlesAt(0));
        }
        QVERIFY(dialogs->questions.empty());
        dropWindow();
        QCOMPARE(contentsOf(defaultFile), defaultBefore);
        QSettings settings = appSettings();
        QCOMPARE(settings.value("project/current_file").toString(), theirs);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    WindowProjectsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "windowprojects_webtest.moc"
