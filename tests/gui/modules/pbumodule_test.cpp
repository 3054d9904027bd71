// A 386-PBU module against the real console and varen-modsim --board pbu.

#include "consolefixture.h"
#include "modulerecorder.h"

#include "module386pbu.h"
#include "modsimprocess.h"

#include <QRegularExpression>
#include <QTest>

using namespace guitest;

// One console runs for the whole class: initTestCase() waits until it has started, and each module
// created by the fixture talks through it. The simulator is a local of the test, so it lives only
// as long as that test.
class PbuModuleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fixture;

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<ConsoleFixture>();
        QVERIFY(waitUntil([&] { return fixture->started(); }));
    }

    void cleanupTestCase() { fixture.reset(); }

    void connectsAndRefreshesWithItsMf00rReads()
    {
        ModuleBasePtr module = fixture->createModule(Module386PBU::DeviceKind);
        QVERIFY(module);
        // Attached before the port is set, so that the open-port request is the first thing it
        // records.
        ModuleRecorder recorder(*module);
        testsupport::ModsimProcess sim({"--board", "pbu", "--port", "211"});
        const QString name = QString::fromStdString(sim.portName());
        QVERIFY(fixture->waitForPort(name));
        module->onSetSerialPort(name);
        QVERIFY(waitUntil([&] { return module->boardState() == EBoardStatus::Connected; }, 10000));

        QCOMPARE(recorder.requests.first().property, tdi::UInt32(console::PropOpenPort));
        QCOMPARE(recorder.requests.first().config.processorType, 1);
        // Without the screen flag the probe is "i".
        QCOMPARE(recorder.commands(), QStringList{"i\r\n"});

        module->onStartDataRefresh({});
        // There are 112 addresses, 08 to 77, so 113 replies show one whole round and the wrap back
        // to the start.
        QVERIFY(waitUntil([&] { return recorder.replies.size() >= 113; }, 30000));
        module->onStopDataRefresh();

        static const QRegularExpression hexBytes(QStringLiteral("^([0-9A-F]{2} )*$"));
        for (int i = 0; i < 113; ++i) {
            // i = 111 gives 08 + 6F = 77, and i = 112 gives 112 % 112 = 0 and so 08 again.
            const QString command =
                QStringLiteral("mf00r 00 00 %1 00 100\r\n").arg(QStringLiteral("%1").arg(0x08 + i % 112, 2, 16, QLatin1Char('0')).toUpper());
            const QString head = QStringLiteral("386-PBU\r\n") + command;
            const QString& reply = recorder.replies[i];
            QVERIFY2(reply.startsWith(head), qPrintable(reply.left(40)));
            QVERIFY2(hexBytes.match(reply.mid(head.size())).hasMatch(), qPrintable(reply.left(60)));
        }
        // Index 0 is the probe sent on connecting, so read i stands at index i + 1: the first
        // address is at 1 and the last, 77, at 112.
        QCOMPARE(recorder.commands().at(1), QStringLiteral("mf00r 00 00 08 00 100\r\n"));
        QCOMPARE(recorder.commands().at(112), QStringLiteral("mf00r 00 00 77 00 100\r\n"));
        fixture->retire(module);
    }
};

QTEST_GUILESS_MAIN(PbuModuleTest)
#include "pbumodule_test.moc"
