// What the port lists say is behind a port: the udev identity of a USB
// adapter, "module simulator" for the simulator's pseudo-terminal, the
// bare name when nothing can be told.

#include "portdescription.h"

#include "modsimprocess.h"

#include <QtTest>

// The first test feeds compose() with made-up parts, so it needs no device. The second asks
// describe() about ports by name and needs a simulator running behind one of them.
class PortDescriptionTest : public QObject {
    Q_OBJECT

private slots:
    void composedFromTheParts_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("pty");
        QTest::addColumn<QString>("expected");
        QTest::newRow("USB adapter") << "FTDI" << "FT232R USB UART" << "A1B2C3" << false
                                     << QStringLiteral("COM33 \u2014 FTDI FT232R USB UART (A1B2C3)");
        QTest::newRow("no serial") << "Prolific Technology Inc." << "USB-Serial Controller" << "" << false
                                   << QStringLiteral("COM33 \u2014 Prolific Technology Inc. USB-Serial Controller");
        QTest::newRow("nothing known") << "" << "" << "" << false << QStringLiteral("COM33");
        // The parts are as empty as in the row before; the flag alone changes the result from the
        // bare name.
        QTest::newRow("pseudo-terminal") << "" << "" << "" << true << QStringLiteral("COM33 \u2014 module simulator");
    }

    void composedFromTheParts()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(bool, pty);
        QFETCH(QString, expected);
        QCOMPARE(PortDescription::compose(QStringLiteral("COM33"), vendor, model, serial, pty), expected);
        // detail() is the description without the name in front. "COM33" and the dash with its two
        // spaces take 5 + 3 = 8 characters, hence mid(8). A bare name leaves no detail at all.
        QCOMPARE(PortDescription::detail(expected, QStringLiteral("COM33")),
                 expected == QLatin1String("COM33") ? QString() : expected.mid(8));
    }

    void theSimulatorsPortIsNamedSo()
    {
        // Port 233 appears as COM233, and the process must stay alive while the port is described.
        testsupport::ModsimProcess sim({"--board", "kmx", "--port", "233"});
        QCOMPARE(PortDescription::describe(QStringLiteral("COM233")), QStringLiteral("COM233 \u2014 module simulator"));
        QCOMPARE(PortDescription::describe(QStringLiteral("COM234")), QStringLiteral("COM234")); // nothing there
        // The entry for no port gives an empty text, unlike an absent port such as COM234, which
        // still gives its name.
        QCOMPARE(PortDescription::describe(QStringLiteral("<None>")), QString());
    }
};

QTEST_MAIN(PortDescriptionTest)
#include "portdescription_test.moc"
