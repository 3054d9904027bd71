// The trends in the real window against the console and a simulator whose
// values move (trends-demo.json): the shown module is sampled whatever page
// it shows (an empty reply to a read only the trends make is not the
// page's failure), and File > Open Log... while a page other than the Trends page
// is shown opens a Trends page that tells what the Trends page's own Open
// Log... tells, however soon the log has been read: the file's name and its
// damaged lines, that a file is no log at all, or why it could not be
// opened.

#include "pagescript.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "htmlcomms.h"
#include "modulebase.h"
#include "scriptedpagedialogs.h"
#include "trendhistory.h"
#include "trendsampler.h"
#include "trendvalues.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QAction>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineView>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using guitest::waitUntil;

namespace {

const QUrl StackView(QStringLiteral("qrc:/html/372-KMX/stack-view.html"));
const QUrl Engineering(QStringLiteral("qrc:/html/372-KMX/eng.html"));
const QUrl TrendsLog(QStringLiteral("qrc:/html/372-KMX/trends.html?mode=log"));

QByteArray recordLine(const char* description, const char* datetime)
{
    return QByteArray("{\"description\":\"") + description + "\",\"datetime\":\"" + datetime +
           "\",\"state\":[{\"module\":\"local\",\"memoryspace\":0,\"page\":\"0x47\",\"reg\":null}]}\r\n";
}

// The Trends page's name of the source, its note and its empty-chart text,
// once it has a note; null before.
const QString ShownScript = QStringLiteral(
    "(function () { var m = document.getElementById('trend_message');"
    " if (!m || !m.textContent) return null;"
    " return [document.getElementById('trend_source').textContent, m.textContent,"
    " document.getElementById('trend_empty').textContent].join('|'); })()");


} // namespace

class TrendsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ModsimProcess> sim;
    std::unique_ptr<testsupport::ModsimProcess> lacking; // a board without the pages 44 and 64
    guitest::WindowRig rig;
    std::shared_ptr<ScriptedPageDialogs> dialogs = std::make_shared<ScriptedPageDialogs>();
    ModuleWidget* widget = nullptr;

private slots:
    void initTestCase()
    {
        sim = std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{
            "--board", "kmx", "--port", "241", "--profile", VAREN_SOURCE_DIR "/tools/modsim/profiles/trends-demo.json"});
        const QString profile = QDir::homePath() + QStringLiteral("/lacking.json");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"board\": \"kmx\", \"absent\": [\"44\", \"64\"]}");
        file.close();
        lacking = std::make_unique<testsupport::ModsimProcess>(
            std::vector<std::string>{"--board", "kmx", "--port", "242", "--profile", profile.toStdString()});
        rig.start();
        rig.createWindow();
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        widget = rig.window->findChild<ModuleWidget*>();
        QVERIFY(widget);
        QVERIFY(waitUntil([&] { return widget->module() != nullptr; }, 10000));
        widget->comms()->setDialogs(dialogs);
    }

    void cleanupTestCase()
    {
        rig.stop();
        sim.reset();
        lacking.reset();
    }

    // The Engineering page reads none of the optical modules' pages itself:
    // the module reads them all the same, and its optical power and link
    // loss are sampled while the page is shown.
    void theShownModuleIsSampledOnEveryPage()
    {
        const ModuleBasePtr module = widget->module();
        QVERIFY(waitUntil([&] { return module->portList().contains(QStringLiteral("COM241")); }, 10000));
        module->onSetSerialPort(QStringLiteral("COM241"));
        QVERIFY(waitUntil([&] { return module->boardState() == EBoardStatus::Connected; }, 15000));
        widget->view()->load(Engineering);
        QVERIFY(waitUntil([&] { return widget->view()->url() == Engineering; }, 10000));
        const std::int64_t shown = QDateTime::currentMSecsSinceEpoch();
        const auto sampled = [&](const QString& id) {
            const TrendHistory* history = rig.window->trends()->history(module.get());
            if (!history)
                return 0;
            const std::vector<double> values = TrendValues::of(*history, id, shown);
            return int(std::count_if(values.begin(), values.end(), [](double v) { return !std::isnan(v); }));
        };
        QVERIFY2(waitUntil([&] { return sampled(QStringLiteral("near_rx_power")) >= 3 && sampled(QStringLiteral("inbound_loss")) >= 3; }, 30000),
                 qPrintable(QStringLiteral("%1 receive powers, %2 losses")
                                .arg(sampled(QStringLiteral("near_rx_power")))
                                .arg(sampled(QStringLiteral("inbound_loss")))));
        // The page's own reads go on.
        QVERIFY(waitUntil([&] {
            return runPageScript(widget->view(), QStringLiteral("!!(window.i2c && window.i2c.local[0][0x42])")).toBool();
        }, 10000));
    }

    // Reads the page does not make itself come back empty from a board
    // without those pages: the stack view does not take them for its own
    // failed reads (its warning stays off).
    void anEmptyTrendReadIsNoFailureOfThePage()
    {
        const ModuleBasePtr module = widget->module();
        QVERIFY(waitUntil([&] { return module->portList().contains(QStringLiteral("COM242")); }, 10000));
        module->onSetSerialPort(QStringLiteral("COM242"));
        QVERIFY(waitUntil([&] { return module->boardState() == EBoardStatus::Connected; }, 15000));
        widget->view()->load(StackView);
        const QString started = QStringLiteral("typeof isStackViewPage === 'function' && isStackViewPage() && !!window.i2c");
        QVERIFY(waitUntil([&] { return runPageScript(widget->view(), started).toBool(); }, 20000));
        QSignalSpy replies(module.get(), &ModuleBase::datarecvd);
        QVERIFY(waitUntil([&] {
            for (const auto& reply : replies) {
                if (reply.at(0).toString().endsWith(QLatin1String("\nv 44 00 0100\r\n")))
                    return true;
            }
            return false;
        }, 20000));
        // A later reply (the replies reach the page in turn) has reached the page.
        QVERIFY(waitUntil([&] {
            return runPageScript(widget->view(), QStringLiteral("window.i2c.local[0][0x38] = null; true")).toBool();
        }, 10000));
        QVERIFY(waitUntil([&] {
            return runPageScript(widget->view(), QStringLiteral("!!window.i2c.local[0][0x38]")).toBool();
        }, 10000));
        QCOMPARE(runPageScript(widget->view(), QStringLiteral(
                     "(function () { var l = document.getElementById('warning_label');"
                     " return !!l && getComputedStyle(l).display !== 'none'; })()")).toBool(), false);
    }

    void openLogFromTheStackView_data()
    {
        QTest::addColumn<QByteArray>("content"); // the file's; none: no file
        QTest::addColumn<QString>("shown");      // source | note | empty-chart text
        const QByteArray header = recordLine("header", "2026-03-01 10:00:00.000");
        QTest::newRow("damaged lines")
            << header + "not a record\r\n" + recordLine("delta", "2026-03-01 10:00:01.000")
            << QStringLiteral("log.log|1 damaged lines skipped|The log holds no samples of this module.");
        QTest::newRow("no log") << QByteArray("time,value\r\n10:00,1\r\n")
                                << QStringLiteral("log.log|This file is not a continuous log.|"
                                                  "This file is not a continuous log.");
        const QString missing = QStringLiteral("Cannot open %1/log.log: No such file or directory").arg(QDir::homePath());
        QTest::newRow("no file") << QByteArray() << QStringLiteral("log.log|%1|%1").arg(missing);
    }

    void openLogFromTheStackView()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        const QString path = QDir::homePath() + QStringLiteral("/log.log");
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(content) == content.size());
        }
        widget->view()->load(StackView);
        QVERIFY(waitUntil([&] { return widget->view()->url() == StackView; }, 10000));
        dialogs->files.push_back(path);
        rig.window->findChild<QAction*>(QStringLiteral("actionOpenLog"))->trigger();
        QVERIFY(waitUntil([&] { return widget->view()->url() == TrendsLog; }, 10000));
        QString text;
        QVERIFY2(waitUntil([&] { return !(text = runPageScript(widget->view(), ShownScript).toString()).isEmpty(); }, 15000),
                 qPrintable(runPageScript(widget->view(), QStringLiteral("document.body.innerText")).toString()));
        QCOMPARE(text, shown);
    }
};

QTEST_MAIN(TrendsWindowTest)
#include "trendswindow_webtest.moc"
