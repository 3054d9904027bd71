// A project without modules, as the window shows it: it loads as it is (no
// module added), the module list offers "Add module" and the view the board
// choice, and the board chosen there becomes the project's first module,
// showing that board's pages. Removing the last module returns to the
// choice; the empty project is saved and read again as empty.

#include "pagescript.h"
#include "addmoduledialog.h"
#include "appprojects.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulelistentry.h"
#include "modulelistpanel.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "modulewidget.h"
#include "scriptedprojectdialogs.h"
#include "windowrig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

using guitest::waitUntil;

namespace {

// One string serves three checks: the button's data-board value, the board stored in the module
// and the URL the view ends on, so all three have to agree to the letter.
const QString WqnPage = QStringLiteral("qrc:/html/372-WQN2/main-view.html");

// A file that cannot be opened reads as an empty array, so a contains() check on it fails in the
// ordinary way.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class EmptyProjectTest : public QObject {
    Q_OBJECT

    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    // Kept here as well as given to the window, so that a test can read which messages were
    // recorded.
    std::shared_ptr<ScriptedProjectDialogs> dialogs = std::make_shared<ScriptedProjectDialogs>();
    // This pointer and the next are owned by the window and are found in initTestCase; they must
    // not be used once the window is reset.
    ModuleWidget* widget = nullptr;
    ModuleListPanel* panel = nullptr;
    QString file;

    // Runs in whatever page the view holds at that moment, so callers first wait for the page they
    // mean.
    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    // The order of the conditions counts: the script runs only once the widget is visible and the
    // URL is that of the choice page. The page counts as ready when its selector exists and the
    // body no longer has the class 'checking'.
    bool showsTheBoardChoice()
    {
        return waitUntil([&] {
            return widget->isVisible() && widget->view()->url() == QUrl(ModuleWidget::BoardChoicePage) &&
                   js(QStringLiteral("!!document.querySelector('.board-selector') && "
                                     "!document.body.classList.contains('checking')"))
                       .toBool();
        }, 20000);
    }

    // The 372-WQN2 chosen on the board choice page the empty project shows.
    void chooseTheWqn()
    {
        QVERIFY(manager->moduleList().empty());
        QVERIFY(showsTheBoardChoice());
        js(QStringLiteral("document.querySelector('[data-board=\"%1\"]').click(); true").arg(WqnPage));
        QVERIFY(waitUntil([&] { return manager->moduleList().size() == 1; }, 30000));
    }

private slots:
    void initTestCase()
    {
        file = QDir::homePath() + QStringLiteral("/empty.vdp");
        QFile project(file);
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project>\n    <modules/>\n</project>\n");
        project.close();
        QSettings(AppProjects::OrganisationName, AppProjects::ApplicationName)
            .setValue(QStringLiteral("project/current_file"), file);

        rig.start();
        rig.createWindow(dialogs);
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        widget = window->findChild<ModuleWidget*>();
        panel = window->findChild<ModuleListPanel*>();
        QVERIFY(widget && panel);
        QVERIFY(waitUntil([&] { return window->appProjects() != nullptr; }, 10000));
    }

    void cleanupTestCase() { rig.stop(); }

    void anEmptyProjectLoadsAndOffersAModule()
    {
        QCOMPARE(window->appProjects()->currentFile(), file);
        QVERIFY(showsTheBoardChoice());
        QTest::qWait(1000); // a quiet time: a module the empty project must not have would come unasked, nothing to wait for
        QVERIFY(manager->moduleList().empty());
        QCOMPARE(manager->pendingRequestCount(), std::size_t(0));
        QVERIFY(dialogs->messages.empty());
        // The list, open at 1024 pixels, says so and offers to add one.
        QVERIFY(!panel->isCollapsed());
        QVERIFY(panel->findChild<QLabel*>(QStringLiteral("emptyNote"))->isVisible());
        QVERIFY(panel->addButton()->isVisible());
        QVERIFY(rig.savePicture(QSize(1024, 768), QStringLiteral(VAREN_TEST_ARTIFACTS "/empty-project-1024x768.png")));

        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return window->addModuleDialog() && window->addModuleDialog()->isVisible(); }));
        window->addModuleDialog()->close();
    }

    void theBoardChosenBecomesTheFirstModule()
    {
        chooseTheWqn();
        if (QTest::currentTestFailed())
            return;
        const ModuleBasePtr module = manager->moduleList().front();
        QCOMPARE(QString::fromStdString(module->settings->board), WqnPage);
        QVERIFY(waitUntil([&] { return widget->module() == module && widget->view()->url() == QUrl(WqnPage); }, 20000));
        QCOMPARE(panel->entries().size(), std::size_t(1));
        QVERIFY(waitUntil([&] {
            return panel->entries().front()->findChild<QLabel*>(QStringLiteral("name"))->text() == QLatin1String("372-WQN2");
        }));
    }

    void removingTheLastModuleLeavesAnEmptyProject()
    {
        if (panel->entries().empty()) { // run alone: the module the test before adds
            chooseTheWqn();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(waitUntil([&] { return panel->entries().size() == 1; }, 30000));
        }
        ModuleListEntry* entry = panel->entries().front();
        bool answered = false;
        QTimer catcher;
        catcher.setInterval(50);
        connect(&catcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered)
                return;
            answered = true;
            box->button(QMessageBox::Yes)->click();
        });
        catcher.start();
        entry->askToRemove();
        QVERIFY(answered);
        QVERIFY(manager->moduleList().empty());
        QVERIFY(showsTheBoardChoice());

        QVERIFY(window->appProjects()->saveProjectFile(file, false));
        QVERIFY(contentsOf(file).contains("<modules/>"));
        QVERIFY(window->appProjects()->openProjectFile(file, false));
        QTest::qWait(1000); // a quiet time: a module the empty project must not have would come unasked, nothing to wait for
        QVERIFY(manager->moduleList().empty());
        QCOMPARE(manager->pendingRequestCount(), std::size_t(0));
        QVERIFY(showsTheBoardChoice());
    }
};

QTEST_MAIN(EmptyProjectTest)
#include "emptyproject_webtest.moc"
