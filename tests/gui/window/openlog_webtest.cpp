// File > Open Log... in the real window while a page other than the Trends
// page is shown: the Trends page it opens tells what the Trends page's own
// Open Log... tells, however soon the log has been read: the file's name
// and its damaged lines, that a file is no log at all, or why it could not
// be opened.

#include "pagescript.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "scriptedpagedialogs.h"
#include "htmlcomms.h"
#include "windowrig.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QWebEngineView>
#include <QtTest>

using guitest::waitUntil;

namespace {

const QUrl StackView(QStringLiteral("qrc:/html/372-KMX/stack-view.html"));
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

class OpenLogTest : public QObject {
    Q_OBJECT

    guitest::WindowRig rig;
    std::shared_ptr<ScriptedPageDialogs> dialogs = std::make_shared<ScriptedPageDialogs>();
    ModuleWidget* widget = nullptr;

private slots:
    void initTestCase()
    {
        rig.start();
        rig.createWindow();
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        widget = rig.window->findChild<ModuleWidget*>();
        QVERIFY(widget);
        QVERIFY(waitUntil([&] { return widget->module() != nullptr; }, 10000));
        widget->comms()->setDialogs(dialogs);
    }

    void cleanupTestCase() { rig.stop(); }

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

QTEST_MAIN(OpenLogTest)
#include "openlog_webtest.moc"
