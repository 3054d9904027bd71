// The module web view in the real web engine, with pages from qrc: as in
// the program: the state pushed after every load, rewiring on a new
// selection, render-process crash recovery and its back-off, refused outside
// navigation (about:blank included),
// the home page fallback and the board choice page.

#include "consolefixture.h"
#include "pagescript.h"
#include "scriptedpagedialogs.h"
#include "testbridgehost.h"

#include "htmlcomms.h"
#include "module372kmx.h"
#include "moduledescriptor.h"
#include "modulewidget.h"
#include "projectsettings.h"
#include "resourcepage.h"
#include "tdimetatypes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <csignal>
#include <functional>
#include <sys/types.h>

using namespace guitest;

namespace {

const QString RecorderPage = QStringLiteral("qrc:/test/recorder.html");

std::shared_ptr<ModuleDescriptor> descriptor(const QString& homepage)
{
    auto d = std::make_shared<ModuleDescriptor>();
    d->name = QStringLiteral("372-KMX");
    d->type = Module372KMX::DeviceKind;
    d->homepage = homepage;
    return d;
}

} // namespace

class ModuleWidgetTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<TestBridgeHost> host;
    ModuleWidget* widget = nullptr;
    std::shared_ptr<ScriptedPageDialogs> dialogs;
    ModuleBasePtr moduleA;
    ModuleBasePtr moduleB;
    QTemporaryDir dir;

    // Runs script in the current page and answers its result.
    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    bool waitForRecorder(int timeoutMs = 15000)
    {
        return waitUntil(
            [&] {
                return widget->view() && widget->view()->url() == QUrl(RecorderPage) &&
                       js(QStringLiteral("window.bridgeReady === true")).toBool();
            },
            timeoutMs);
    }

    // Runs action and waits until the page it loads has finished and its
    // channel client is ready.
    bool loadAndWait(const std::function<void()>& action)
    {
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        action();
        return waitUntil([&] { return !loaded.isEmpty(); }, 15000) && waitForRecorder();
    }

    QStringList events()
    {
        QStringList list;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(js(QStringLiteral("JSON.stringify(window.events || [])")).toString().toUtf8()).array())
            list << value.toString();
        return list;
    }

    bool waitForEvents(int count, int timeoutMs = 10000)
    {
        return waitUntil([&] { return events().size() >= count; }, timeoutMs);
    }

    // The four pushes a freshly loaded page gets for module.
    QStringList pushedState(const ModuleBasePtr& module, bool sound) const
    {
        return {QStringLiteral("ports_updated:") + HtmlComms::portsJson(module->portList(), module->selectedPortName(),
                                                                        module->settings->baudrate),
                QStringLiteral("sound_enabled:") + (sound ? QStringLiteral("True") : QStringLiteral("False")),
                QStringLiteral("board_status:%1").arg(static_cast<int>(module->boardState())),
                QStringLiteral("port_status:%1,%2").arg(static_cast<int>(module->portState())).arg(module->selectedPortName())};
    }

    // Module A's page shown and its channel ready: as the tests before
    // leave it, and what a test run alone starts from.
    bool showingModuleA()
    {
        if (widget->module() != moduleA)
            return loadAndWait([&] { widget->setModule(moduleA); });
        return waitForRecorder();
    }

    // Calls qtobj.name(args) from the page and answers the callback's value.
    QVariant pageCall(const QString& name, const QString& args)
    {
        static int serial = 0;
        const QString key = QStringLiteral("k%1").arg(++serial);
        js(QStringLiteral("call('%1', '%2', [%3]); true").arg(key, name, args));
        const QString probe = QStringLiteral("JSON.stringify({has: '%1' in window.results, value: window.results['%1']})").arg(key);
        QVariant answer;
        waitUntil(
            [&] {
                const auto result = QJsonDocument::fromJson(js(probe).toString().toUtf8()).object();
                if (!result.value(QStringLiteral("has")).toBool())
                    return false;
                answer = result.value(QStringLiteral("value")).toVariant();
                return true;
            },
            10000);
        return answer;
    }

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        QVERIFY(dir.isValid());
        QVERIFY(QFile::exists(QStringLiteral(":/html/scripts/qwebchannel.js")));
        QVERIFY(QFile::exists(QStringLiteral(":/test/recorder.html")));

        host = TestBridgeHost::install();
        host->resize(800, 600);
        auto* layout = new QGridLayout(host.get());
        widget = new ModuleWidget(host.get());
        layout->addWidget(widget);
        host->show();
        dialogs = std::make_shared<ScriptedPageDialogs>();
        widget->comms()->setDialogs(dialogs);

        moduleA = std::make_shared<Module372KMX>(descriptor(RecorderPage), 11);
        moduleB = std::make_shared<Module372KMX>(descriptor(RecorderPage), 12);
        moduleA->setPorts({QStringLiteral("<None>"), QStringLiteral("COM7")});
        moduleB->setPorts({QStringLiteral("<None>"), QStringLiteral("COM8"), QStringLiteral("COM9")});
        QVERIFY(widget->isHidden()); // until the first page has loaded
    }

    void cleanupTestCase()
    {
        delete widget;
        host.reset();
    }

    void statePushedAfterEveryLoad()
    {
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        QElapsedTimer sinceLoad;
        connect(widget, &ModuleWidget::onloaded, this, [&] { sinceLoad.start(); });
        widget->setModule(moduleA);
        QVERIFY(waitForRecorder());
        QVERIFY(waitForEvents(4));
        // Sent as soon as the page listens, not by the fallback timer.
        QVERIFY(sinceLoad.isValid() && sinceLoad.elapsed() < ModuleWidget::PushTimeoutMs);
        disconnect(widget, &ModuleWidget::onloaded, this, nullptr);
        QCOMPARE(events(), pushedState(moduleA, true));
        QVERIFY(widget->isVisible());
        QCOMPARE(widget->currentUrl(), RecorderPage);
        QTRY_VERIFY(!loaded.isEmpty());
        QCOMPARE(loaded.first().at(0).toBool(), true); // the first history entry

        // Every load, not only the first; the sound flag is read each time.
        host->settings->setSoundEnabled(false);
        QVERIFY(loadAndWait([&] { widget->view()->reload(); }));
        QVERIFY(waitForEvents(4));
        QCOMPARE(events(), pushedState(moduleA, false));
        host->settings->setSoundEnabled(true);
        QTRY_VERIFY(widget->updatesEnabled()); // painting resumes after the load
    }

    void selectingAnotherModuleRewires()
    {
        QVERIFY(loadAndWait([&] { widget->setModule(moduleB); }));
        QVERIFY(waitForEvents(4));
        QCOMPARE(events(), pushedState(moduleB, true));

        // Module to page: only the shown module reaches the page.
        emit moduleA->showInfoMsg(QStringLiteral("from A"));
        emit moduleB->showInfoMsg(QStringLiteral("from B"));
        QVERIFY(waitForEvents(5));
        QCOMPARE(events().mid(4), QStringList{QStringLiteral("info_msg:from B")});

        // Page to module: the page's calls reach only the shown module.
        QVERIFY(moduleA->screenFlag() && moduleB->screenFlag()); // a 372-KMX starts on its own screen
        pageCall(QStringLiteral("screenIsKMX"), QStringLiteral("false"));
        QVERIFY(!moduleB->screenFlag());
        QVERIFY(moduleA->screenFlag());

        // Removing a module that is not shown changes nothing; removing the
        // shown one hides the view.
        QVERIFY(QMetaObject::invokeMethod(widget, "onModuleRemoved", Q_ARG(ModuleBasePtr, moduleA)));
        QCOMPARE(widget->module(), moduleB);
        QVERIFY(widget->isVisible());
        QVERIFY(QMetaObject::invokeMethod(widget, "onModuleRemoved", Q_ARG(ModuleBasePtr, moduleB)));
        QVERIFY(!widget->module());
        QVERIFY(widget->isHidden());
        emit moduleB->showInfoMsg(QStringLiteral("after removal"));
        // A notice of the bridge's own goes to the page the same way, after it.
        emit widget->comms()->info_msg(QStringLiteral("marker"));
        QVERIFY2(waitUntil([&] { return events().contains(QStringLiteral("info_msg:marker")); }, 30000),
                 "the bridge's notice never reached the page");
        QVERIFY(!events().contains(QStringLiteral("info_msg:after removal")));

        widget->setModule(nullptr);
        QVERIFY(widget->isHidden());
        QVERIFY(loadAndWait([&] { widget->setModule(moduleA); }));
    }

    // A killed render process is replaced by a new view whose page reaches
    // the same qtobj, with the log file opened before the crash still open.
    void renderProcessCrashRecovered()
    {
        QVERIFY(showingModuleA());
        const QString logFile = dir.filePath(QStringLiteral("crash.log"));
        dialogs->files.push_back(logFile);
        QCOMPARE(pageCall(QStringLiteral("save_file_dialog"), QStringLiteral("'Save File', '', '', ''")).toString(), logFile);
        QCOMPARE(pageCall(QStringLiteral("fopen_log"), QStringLiteral("'%1'").arg(logFile)).toInt(), 0);
        QVERIFY(pageCall(QStringLiteral("fwrite"), QStringLiteral("0, 'before '")).toBool());

        QPointer<QWebEngineView> oldView = widget->view();
        const qint64 pid = oldView->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(widget->view() != oldView.data(), 15000);
        QVERIFY(waitForRecorder());
        QVERIFY2(waitForEvents(4, 30000), qPrintable(events().join(QLatin1Char('|')))); // a new renderer starts slowly on a loaded machine
        QCOMPARE(events(), pushedState(moduleA, true));
        QVERIFY(pageCall(QStringLiteral("fwrite"), QStringLiteral("0, 'after crash'")).toBool());
        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("before after crash"));

        QTRY_VERIFY(oldView.isNull()); // the dead view goes
        QCOMPARE(widget->findChildren<QWebEngineView*>().size(), 1);
        QCOMPARE(widget->layout()->count(), 1);
        widget->comms()->fclose(0);
    }

    // A renderer that keeps crashing is rebuilt after a pause that doubles
    // each time, and from the third crash in a row the widget says so; a
    // rebuilt page that keeps running ends the row.
    void crashingRendererBacksOff()
    {
        QVERIFY(showingModuleA());
        QTRY_COMPARE_WITH_TIMEOUT(widget->crashesInRow(), 0, ModuleWidget::StableMs + 10000);
        QVERIFY(widget->crashNotice()->isHidden());
        for (int crash = 1; crash <= ModuleWidget::CrashNoticeCount; ++crash) {
            QVERIFY(waitForRecorder());
            QPointer<QWebEngineView> oldView = widget->view();
            const qint64 pid = oldView->page()->renderProcessPid();
            QVERIFY(pid > 0);
            QElapsedTimer sinceKill;
            sinceKill.start();
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(widget->crashesInRow(), crash, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(widget->view() && widget->view() != oldView.data(), 45000);
            const qint64 pause = qint64(ModuleWidget::RebuildFirstDelayMs) << (crash - 1);
            QVERIFY2(sinceKill.elapsed() >= pause,
                     qPrintable(QStringLiteral("crash %1: rebuilt after %2 ms, before its pause of %3 ms")
                                    .arg(crash)
                                    .arg(sinceKill.elapsed())
                                    .arg(pause)));
            QCOMPARE(widget->crashNotice()->isVisible(), crash >= ModuleWidget::CrashNoticeCount);
        }
        QVERIFY(widget->crashNotice()->text().contains(QStringLiteral("%1 times in a row").arg(ModuleWidget::CrashNoticeCount)));
        QVERIFY(waitForRecorder());
        QVERIFY(waitForEvents(4));
        QCOMPARE(events(), pushedState(moduleA, true));

        QTRY_COMPARE_WITH_TIMEOUT(widget->crashesInRow(), 0, ModuleWidget::StableMs + 10000);
        QVERIFY(widget->crashNotice()->isHidden());
        QCOMPARE(widget->findChildren<QWebEngineView*>().size(), 1);
    }

    void outsideNavigationRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/");
        QTest::newRow("https") << QStringLiteral("https://example.com/");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("data") << QStringLiteral("data:text/html,<script>qt</script>");
        QTest::newRow("about:blank") << QStringLiteral("about:blank");
    }

    void outsideNavigationRefused()
    {
        QFETCH(QString, address);
        QVERIFY(showingModuleA());
        auto* page = qobject_cast<ResourcePage*>(widget->view()->page());
        QVERIFY(page);
        QSignalSpy refused(page, &ResourcePage::navigationRefused);

        js(QStringLiteral("window.location.href = '%1'; true").arg(address)); // by the page
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 30000);
        // Refused, the page stays; replaced (about:blank), the page the
        // program had comes back: either way a recorder that is ready.
        QVERIFY(waitForRecorder(30000));
        widget->view()->load(QUrl(address)); // by the application
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 2, 30000);
        // The program's page is still (or again) there and still talks to the bridge.
        QVERIFY(waitForRecorder(30000));
        QVERIFY(waitForEvents(4));
        QCOMPARE(widget->view()->url(), QUrl(RecorderPage));
        const int before = events().size();
        const QString probe = QStringLiteral("still connected after %1").arg(QTest::currentDataTag());
        emit moduleA->showInfoMsg(probe);
        QVERIFY(waitForEvents(before + 1));
        QCOMPARE(events().constLast(), QStringLiteral("info_msg:") + probe);
    }

    // A home page the program does not carry falls back to the board choice page.
    void boardChoicePage()
    {
        auto moduleC = std::make_shared<Module372KMX>(descriptor(QStringLiteral("qrc:/html/372-KMX/system-status.html")), 13);
        widget->setModule(moduleC);
        QCOMPARE(widget->homePage(), QStringLiteral("qrc:/html/board-select.html"));
        const auto onChoice = [&] {
            return widget->view()->url() == QUrl(QStringLiteral("qrc:/html/board-select.html")) &&
                   js(QStringLiteral("document.readyState === 'complete' && !document.body.classList.contains('checking')"))
                       .toBool();
        };
        QVERIFY(waitUntil(onChoice, 15000));
        QCOMPARE(js(QStringLiteral("document.querySelector('h1').textContent")).toString(),
                 QStringLiteral("Select your Board"));
        QCOMPARE(js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.board-selector'),"
                                   " function (t) { return t.textContent.trim(); }).join('|')"))
                     .toString(),
                 QStringLiteral("372-KMX|372-WQN2"));
        QCOMPARE(js(QStringLiteral("document.querySelector('.note-message').textContent")).toString(),
                 QStringLiteral("Note: You can change this at any time in the \"Hardware Connection\" dropdown at the "
                                "upper right corner of your card screen."));
        // The page's font is there.
        QVERIFY(js(QStringLiteral("document.styleSheets.length > 0")).toBool());

        // The board used last is opened at once when the program carries its
        // page, and ignored when it does not.
        js(QStringLiteral("localStorage.setItem('currentBoard', 'qrc:/html/no-such-board/main.html'); window.oldDocument = true; true"));
        widget->view()->reload();
        QVERIFY(waitUntil([&] { return !js(QStringLiteral("window.oldDocument === true")).toBool() && onChoice(); }, 30000));
        js(QStringLiteral("localStorage.setItem('currentBoard', '%1'); true").arg(RecorderPage));
        QVERIFY(loadAndWait([&] { widget->view()->reload(); }));

        // A tile stores its board and goes there when the page is carried.
        js(QStringLiteral("localStorage.removeItem('currentBoard'); window.location = 'qrc:/html/board-select.html'; true"));
        QVERIFY(waitUntil(onChoice, 15000));
        js(QStringLiteral("document.querySelectorAll('.board-selector')[0].click(); true"));
        const QString kmx = QStringLiteral("qrc:/html/372-KMX/stack-view.html");
        QVERIFY(waitUntil([&] { return js(QStringLiteral("localStorage.getItem('currentBoard')")).toString() == kmx; }));
        if (QFile::exists(QStringLiteral(":/html/372-KMX/stack-view.html"))) {
            QTRY_COMPARE_WITH_TIMEOUT(widget->view()->url(), QUrl(kmx), 15000);
        } else {
            QVERIFY(waitUntil([&] { return !js(QStringLiteral("document.getElementById('unavailable').textContent")).toString().isEmpty(); }));
            QCOMPARE(widget->view()->url(), QUrl(QStringLiteral("qrc:/html/board-select.html")));
        }
        js(QStringLiteral("localStorage.removeItem('currentBoard'); true"));
        QVERIFY(loadAndWait([&] { widget->setModule(moduleA); }));
    }

    // A module switch first asks the page shown for its session; a widget
    // that goes meanwhile (deleted, or its view let go as the program
    // exits) has that question answered by the page's end, while the widget
    // is being taken down: the answer must leave it alone.
    void aWidgetGoneDuringAModuleSwitch_data()
    {
        QTest::addColumn<bool>("exiting");
        QTest::newRow("deleted") << false;
        QTest::newRow("program exiting") << true;
    }

    void aWidgetGoneDuringAModuleSwitch()
    {
        QFETCH(bool, exiting);
        auto* other = new ModuleWidget(host.get());
        other->comms()->setDialogs(dialogs);
        QSignalSpy loaded(other, &ModuleWidget::onloaded);
        other->setModule(moduleA);
        QVERIFY(waitUntil([&] { return !loaded.isEmpty(); }, 30000));
        other->setModule(moduleB);
        if (exiting) {
            const QPointer<QWebEngineView> view = other->view();
            QVERIFY(QMetaObject::invokeMethod(other, "onExit"));
            QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), 30000);
        }
        delete other;
        QVERIFY(widget->view()); // the test's own widget is untouched
    }

    void closingReleasesTheView()
    {
        QPointer<QWebEngineView> view = widget->view();
        QVERIFY(view);
        host->close();
        QTRY_VERIFY(view.isNull());
        QVERIFY(!widget->view());
        widget->setModule(moduleB); // no view: nothing to load
        QCOMPARE(widget->module(), moduleB);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ModuleWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "modulewidget_webtest.moc"
