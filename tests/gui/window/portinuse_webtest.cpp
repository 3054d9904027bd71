// A port that another program holds, as a user meets it in the program's
// window: the page's error says who has the port and what to do (the real
// message box, saved as a picture), and once the other program has let go,
// choosing the port again or Reload opens it.

#include "pagescript.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "windowrig.h"

#include "modsimprocess.h"
#include "portholder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QWebEngineView>
#include <QtTest>

using guitest::waitUntil;

namespace {

const QString StackView = QStringLiteral("qrc:/html/372-KMX/stack-view.html");
const QString Port = QStringLiteral("COM205");

} // namespace

class PortInUseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ModsimProcess> sim;
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    ModuleWidget* widget = nullptr;

    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    // Runs script in the header ribbon (h is its document).
    QVariant header(const QString& script)
    {
        return js(QStringLiteral("(function () { var h = document.getElementById('headerKMX').contentDocument; %1 })()")
                      .arg(script));
    }

    bool pageReady()
    {
        return waitUntil(
            [&] {
                return widget->view() && widget->view()->url() == QUrl(StackView) &&
                       js(QStringLiteral("!!(window.qtobj && !window.qtobj.isPlaceholder) && "
                                         "!!document.getElementById('headerKMX').contentDocument.getElementById('port-select')"))
                           .toBool();
            },
            20000);
    }

    // Picks the port in the header's list, as a user does.
    void choosePort(const QString& name)
    {
        header(QStringLiteral("var s = h.getElementById('port-select'); s.value = '%1';"
                              " s.dispatchEvent(new Event('change')); return true;")
                   .arg(name));
    }

    // What the header's port list shows once opened.
    QString shownPort()
    {
        header(QStringLiteral("h.getElementById('hardware-link').click(); return true;"));
        const QString shown = header(QStringLiteral("return h.getElementById('port-select').value;")).toString();
        header(QStringLiteral("h.querySelector('.ribbon-title').click(); return true;"));
        return shown;
    }

    ModuleBasePtr module() const { return manager->selectedModule(); }

    bool connected(int timeoutMs = 15000)
    {
        return waitUntil([&] { return module()->boardState() == EBoardStatus::Connected; }, timeoutMs);
    }

    // The page's error box runs its own event loop inside the page's call,
    // so a timer catches it: saves a picture of the screen when asked to,
    // notes the box's text and closes it. Answers the text.
    QString takeAlert(const QString& picture = QString())
    {
        QString text;
        QTimer catcher;
        catcher.setInterval(100);
        connect(&catcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !text.isEmpty())
                return;
            if (!picture.isEmpty()) {
                // Shown and painted now, before the screen is read.
                if (!QTest::qWaitForWindowExposed(box, 30000))
                    qWarning("The message box was never exposed");
                box->repaint();
                QDir().mkpath(QStringLiteral(VAREN_TEST_ARTIFACTS));
                const QString path = QStringLiteral(VAREN_TEST_ARTIFACTS "/%1.png").arg(picture);
                const QRect area = window->frameGeometry();
                if (box->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path))
                    qInfo("Saved %s", qPrintable(path));
                else
                    qWarning("The picture %s was not saved", qPrintable(path));
            }
            text = box->windowTitle() + QStringLiteral(": ") + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        catcher.start();
        waitUntil([&] { return !text.isEmpty(); }, 15000);
        return text.isEmpty() ? QStringLiteral("<no message box>") : text;
    }

    QString inUseText(const testsupport::PortHolder& holder) const
    {
        return QStringLiteral("ERROR: COM port '%1' is not available\nIt is in use by another program: %2. Close that "
                              "program, then choose the port again or press Reload.")
            .arg(Port, QString::fromStdString(holder.description()));
    }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<testsupport::ModsimProcess>(
            std::vector<std::string>{"--board", "kmx", "--port", Port.mid(3).toStdString()});
        rig.start();
        rig.createWindow();
        rig.client->startConsole();
        QVERIFY(rig.showWindow());
        QVERIFY(waitUntil([&] { return manager->selectedModule() != nullptr; }, 10000));
        widget = window->findChild<ModuleWidget*>();
        QVERIFY(widget);
        QVERIFY(waitUntil([&] { return widget->isVisible() && widget->view(); }, 20000));
        js(QStringLiteral("window.location = '%1'; true").arg(StackView));
        QVERIFY(pageReady());
        QVERIFY(waitUntil([&] { return module()->portList().contains(Port); }, 10000));
        // The console lists the port at once; the page has it once the
        // state has been pushed to it after its load.
        QVERIFY(waitUntil(
            [&] {
                return header(QStringLiteral("return !!h.querySelector(\"#port-select option[value='%1']\");")
                                  .arg(Port))
                    .toBool();
            },
            10000));
    }

    void cleanupTestCase()
    {
        rig.stop();
        sim.reset();
    }

    void theErrorNamesTheHolderAndChoosingThePortAgainOpensIt()
    {
        testsupport::PortHolder holder(sim->slavePath(), "porthog");
        QVERIFY(holder.pid() > 0);
        QTimer::singleShot(0, this, [this] { choosePort(Port); });
        QCOMPARE(takeAlert(QStringLiteral("port-in-use")), inUseText(holder));
        QCOMPARE(module()->portState(), EPortStatus::Closed);

        // The list shows no port in use, so the port can be chosen again.
        holder.release();
        QCOMPARE(shownPort(), QStringLiteral("<None>"));
        choosePort(Port);
        QVERIFY(connected());
        QCOMPARE(shownPort(), Port);
        QCOMPARE(module()->selectedPortName(), Port);
    }

    void reloadOpensAPortThatWasInUse()
    {
        if (module()->selectedPortName() != Port) { // run alone: connected as the test before leaves it
            choosePort(Port);
            QVERIFY(connected(30000));
        }
        choosePort(QStringLiteral("<None>"));
        QVERIFY(waitUntil([&] { return module()->portState() == EPortStatus::Invalid; }));
        testsupport::PortHolder holder(sim->slavePath(), "porthog");
        QVERIFY(holder.pid() > 0);
        QTimer::singleShot(0, this, [this] { choosePort(Port); });
        QCOMPARE(takeAlert(), inUseText(holder));

        holder.release();
        header(QStringLiteral("h.getElementById('nav-reload').click(); return true;"));
        QVERIFY(connected());
        QVERIFY(pageReady());
    }
};

QTEST_MAIN(PortInUseTest)
#include "portinuse_webtest.moc"
