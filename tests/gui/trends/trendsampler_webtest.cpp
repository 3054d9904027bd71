// The trend sampler against the real web engine: continuous logs read into
// the log history (damaged lines counted, never fatal), and a module on the
// real console and simulator sampled while no page shows it, its history
// kept when the sampler's renderer ends, a gap where it does not answer.

#include "consolefixture.h"

#include "module372kmx.h"
#include "modsimprocess.h"
#include "trendhistory.h"
#include "trendsampler.h"
#include "trendvalues.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>

using namespace guitest;

namespace {

// 256 register texts: "00" but for the given registers.
QJsonArray page(const std::map<int, int>& registers = {})
{
    QJsonArray regs;
    for (int r = 0; r < 256; ++r) {
        const auto it = registers.find(r);
        regs.append(QStringLiteral("%1").arg(it == registers.end() ? 0 : it->second, 2, 16, QLatin1Char('0')).toUpper());
    }
    return regs;
}

QJsonObject entry(int number, const QJsonValue& regs)
{
    return {{QStringLiteral("module"), QStringLiteral("local")},
            {QStringLiteral("memoryspace"), 0},
            {QStringLiteral("page"), QStringLiteral("0x%1").arg(number, 0, 16)},
            {QStringLiteral("reg"), regs}};
}

QByteArray record(const char* description, const char* datetime, const QJsonArray& state)
{
    QJsonObject o{{QStringLiteral("description"), QLatin1String(description)},
                  {QStringLiteral("datetime"), QLatin1String(datetime)},
                  {QStringLiteral("state"), state}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\r\n";
}

// The near optical module, internally calibrated (A0 register 92 bit 5),
// receiving `raw` tenths of a microwatt (A2 registers 104 and 105).
QJsonArray nearOptics(int raw)
{
    return {entry(0x38, page({{92, 0x20}, {1, 0x04}})), entry(0x39, page({{104, raw >> 8}, {105, raw & 0xFF}}))};
}

// How far this process has read the file through a descriptor it holds
// open on it, other than `except` (the offset in /proc/self/fdinfo); -1
// when none is open.
qint64 readOffset(const QString& path, int except)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.toInt() == except || QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

class TrendSamplerTest : public QObject {
    Q_OBJECT

private:
    // A 372-KMX module on the simulator's port, refreshing in the
    // background and sampled by the sampler; null when it cannot be set up.
    ModuleBasePtr sampledModule(TrendSampler& sampler, const testsupport::ModsimProcess& sim)
    {
        ModuleBasePtr module = fixture->createModule(Module372KMX::DeviceKind);
        if (!module)
            return nullptr;
        sampler.addModule(module);
        module->setBackgroundRefresh(true);
        if (!fixture->waitForPort(QString::fromStdString(sim.portName())))
            return nullptr;
        module->onSetSerialPort(QString::fromStdString(sim.portName()));
        return module;
    }

    static std::vector<double> nearRxPower(const TrendSampler& sampler, const ModuleBase& module)
    {
        const TrendHistory* h = sampler.history(&module);
        return h ? TrendValues::of(*h, QStringLiteral("near_rx_power")) : std::vector<double>();
    }

    std::unique_ptr<ConsoleFixture> fixture;
    QTemporaryDir dir;

    QJsonObject readLog(TrendSampler& sampler, const QByteArray& content)
    {
        const QString path = dir.filePath(QStringLiteral("test.log"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        QSignalSpy loaded(&sampler, &TrendSampler::logLoaded);
        QString error;
        if (!sampler.openLog(QStringLiteral("372-KMX"), path, &error)) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return {};
        }
        if (!loaded.wait(30000))
            return {};
        return QJsonDocument::fromJson(loaded.at(0).at(0).toString().toUtf8()).object();
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<ConsoleFixture>();
        QVERIFY(waitUntil([&] { return fixture->started(); }));
    }

    // Receive power -10, -13.01 and -20 dBm (1000, 500 and 100 tenths of a
    // microwatt), between lines that are not records; a page no series reads
    // counts as a record.
    void logIsPlottedAndDamagedLinesCounted()
    {
        TrendSampler sampler;
        QByteArray log = record("header", "2026-03-01 10:00:00.000", nearOptics(1000));
        log += "this is not a record\r\n";
        log += record("delta", "2026-03-01 10:00:01.500", {entry(0x39, page({{104, 500 >> 8}, {105, 500 & 0xFF}}))});
        log += "\r\n";
        log += record("delta", "2026-03-01 10:00:02.000", {entry(0x47, page())});
        log += record("delta", "2026-03-01 10:00:02.250", {entry(0x39, page({{104, 0}, {105, 100}}))});
        log += record("delta", "not a time", {entry(0x39, page())});
        log += record("delta", "2026-03-01 10:00:03.000", {entry(0x39, page())}).left(300) + "\r\n"; // cut short
        const QJsonObject summary = readLog(sampler, log);
        QCOMPARE(summary.value(QStringLiteral("records")).toInt(), 4);
        QCOMPARE(summary.value(QStringLiteral("damaged")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        const std::vector<double> rx = TrendValues::of(sampler.logHistory(), QStringLiteral("near_rx_power"));
        QCOMPARE(rx.size(), std::size_t(3));
        QCOMPARE(std::round(rx[0] * 100), -1000.0);
        QCOMPARE(std::round(rx[1] * 100), -1301.0);
        QCOMPARE(std::round(rx[2] * 100), -2000.0);
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(qint64(summary.value(QStringLiteral("first")).toDouble()));
        QCOMPARE(first, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        QCOMPARE(qint64(summary.value(QStringLiteral("last")).toDouble()) - first.toMSecsSinceEpoch(), qint64(2250));
    }

    // Twelve records, each a new receive power, with one line spoilt as a
    // power loss or another program leaves a log: a NUL byte (or a block of
    // them) damages only its own line, and lines ended by CR alone are read.
    void damageStaysOnItsLine_data()
    {
        // Line 6's bytes from `at`, `length` of them, are replaced by `with`.
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("with");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("damaged");
        QTest::newRow("a NUL inside a line") << 100 << 1 << QByteArray(1, '\0') << QByteArray("\r\n") << 11 << 1;
        QTest::newRow("NULs at a line start") << 0 << 1000 << QByteArray(1000, '\0') << QByteArray("\r\n") << 11 << 1;
        QTest::newRow("a line of NULs") << 0 << 0 << QByteArray(4096, '\0') + "\r\n" << QByteArray("\r\n") << 12 << 1;
        QTest::newRow("NULs over several reads") << 0 << 0 << QByteArray(3 << 20, '\0') + "\r\n" << QByteArray("\r\n") << 12 << 1;
        QTest::newRow("an overlong line") << 0 << 0 << QByteArray(17 << 20, 'x') + "\r\n" << QByteArray("\r\n") << 12 << 1;
        QTest::newRow("CR line ends") << 0 << 0 << QByteArray() << QByteArray("\r") << 12 << 0;
        QTest::newRow("LF line ends") << 0 << 0 << QByteArray() << QByteArray("\n") << 12 << 0;
    }

    void damageStaysOnItsLine()
    {
        QFETCH(int, at);
        QFETCH(int, length);
        QFETCH(QByteArray, with);
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, records);
        QFETCH(int, damaged);
        QByteArray log;
        for (int i = 0; i < 12; ++i) {
            const QByteArray time = "2026-03-01 10:00:" + QByteArray::number(10 + i) + ".000";
            QByteArray line = i == 0 ? record("header", time.constData(), nearOptics(1000))
                                     : record("delta", time.constData(), {entry(0x39, page({{104, 0}, {105, 100 + i}}))});
            line.chop(2);
            if (i == 6)
                line.replace(at, length, with);
            log += line + lineEnd;
        }
        TrendSampler sampler;
        const QJsonObject summary = readLog(sampler, log);
        QCOMPARE(summary.value(QStringLiteral("records")).toInt(), records);
        QCOMPARE(summary.value(QStringLiteral("damaged")).toInt(), damaged);
        // Every record brings a new receive power.
        QCOMPARE(int(TrendValues::of(sampler.logHistory(), QStringLiteral("near_rx_power")).size()), records);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
    }

    // A file that is not a log at all: every line damaged, nothing plotted,
    // and the summary says it is no log;
    // a file that cannot be read is refused with the reason.
    void badFilesAreReportedNotFatal()
    {
        TrendSampler sampler;
        QByteArray junk;
        for (int i = 0; i < 5; ++i)
            junk += QByteArray(200, char('a' + i)) + "\n";
        const QJsonObject summary = readLog(sampler, junk);
        QCOMPARE(summary.value(QStringLiteral("records")).toInt(), 0);
        QCOMPARE(summary.value(QStringLiteral("damaged")).toInt(), 5);
        QVERIFY(sampler.logHistory().empty());
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QStringLiteral("This file is not a continuous log."));
        QString error;
        QVERIFY(!sampler.openLog(QStringLiteral("372-KMX"), dir.filePath(QStringLiteral("missing.log")), &error));
        QVERIFY2(error.contains(QStringLiteral("missing.log")), qPrintable(error));
    }

    // With follow on, lines a recording appends (even a line written in two
    // parts) reach the log history.
    void followReadsWhatIsAppended()
    {
        TrendSampler sampler;
        sampler.setFollowLog(true);
        const QJsonObject summary = readLog(sampler, record("header", "2026-03-01 10:00:00.000", nearOptics(1000)));
        QCOMPARE(summary.value(QStringLiteral("records")).toInt(), 1);
        QFile file(dir.filePath(QStringLiteral("test.log")));
        QVERIFY(file.open(QIODevice::Append));
        const QByteArray line = record("delta", "2026-03-01 10:00:05.000", {entry(0x39, page({{104, 0}, {105, 100}}))});
        file.write(line.left(100));
        file.flush();
        // The sampler's next look at the file has read the first part.
        const QString path = dir.filePath(QStringLiteral("test.log"));
        const auto sampled = [&] { return readOffset(path, file.handle()); };
        QVERIFY2(waitUntil([&] { return sampled() == file.size(); }, 30000),
                 qPrintable(QStringLiteral("the sampler read the log to %1 of %2 bytes").arg(sampled()).arg(file.size())));
        file.write(line.mid(100));
        file.close();
        QVERIFY(waitUntil([&] { return TrendValues::of(sampler.logHistory(), QStringLiteral("near_rx_power")).size() == 2; }, 30000));
        QCOMPARE(std::round(TrendValues::of(sampler.logHistory(), QStringLiteral("near_rx_power")).back()), -20.0);
    }

    // A module no page shows is sampled from its own refresh; its history
    // stays when the sampler's renderer ends, and grows again after.
    void moduleSampledWithoutAPageAndAfterARendererEnds()
    {
        // The demo profile's values move (noise), so every reading is a sample.
        const std::string profile = VAREN_SOURCE_DIR "/tools/modsim/profiles/trends-demo.json";
        testsupport::ModsimProcess sim({"--board", "kmx", "--port", "226", "--line-rate", "115200", "--profile", profile});
        TrendSampler sampler;
        const ModuleBasePtr module = sampledModule(sampler, sim);
        QVERIFY(module);
        const auto rx = [&] { return nearRxPower(sampler, *module); };
        QVERIFY(waitUntil([&] { return rx().size() >= 2; }, 20000));
        // The simulator's optical module receives -6.8 dBm (falling 0.5 dB an hour).
        QVERIFY2(std::abs(rx().back() + 6.8) < 0.1, qPrintable(QString::number(rx().back())));

        QWebEnginePage* page = sampler.samplerPage(QStringLiteral("372-KMX"));
        QVERIFY(page);
        const std::size_t before = rx().size();
        const qint64 pid = page->renderProcessPid();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(waitUntil([&] { return page->renderProcessPid() != pid && page->renderProcessPid() > 0; }, 15000));
        QVERIFY(rx().size() >= before);
        QVERIFY(waitUntil([&] { return rx().size() >= before + 2; }, 20000));
        fixture->retire(module);
    }

    // A module that stops answering (its simulator stopped) has a gap in
    // its series, not its last value held, and is sampled again after.
    void aModuleThatDoesNotAnswerHasAGap()
    {
        const std::string profile = VAREN_SOURCE_DIR "/tools/modsim/profiles/trends-demo.json";
        testsupport::ModsimProcess sim({"--board", "kmx", "--port", "227", "--profile", profile});
        TrendSampler sampler;
        const ModuleBasePtr module = sampledModule(sampler, sim);
        QVERIFY(module);
        const auto rx = [&] { return nearRxPower(sampler, *module); };
        QVERIFY(waitUntil([&] { return rx().size() >= 2; }, 20000));
        sim.signal(SIGSTOP);
        QVERIFY(waitUntil([&] { return std::isnan(rx().back()); }, ModuleBase::RefreshTimeoutMs + 5000));
        const std::size_t gapAt = rx().size() - 1;
        sim.signal(SIGCONT);
        QVERIFY(waitUntil([&] { return rx().size() > gapAt + 1 && !std::isnan(rx().back()); }, 20000));
        fixture->retire(module);
    }
};

QTEST_MAIN(TrendSamplerTest)
#include "trendsampler_webtest.moc"
