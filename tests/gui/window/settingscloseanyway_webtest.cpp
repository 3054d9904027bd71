// The window closed anyway while the module has not taken a settings save,
// with the real window, console and simulator: the page's save stops where
// it is and the board it unlocked is locked again before the console goes.

#include "consolefixture.h"
#include "settingspagerig.h"

#include "htmlcomms.h"
#include "mainwindow.h"
#include "modulewidget.h"

#include <QApplication>
#include <QtTest>

using guitest::SettingsPageRig;
using guitest::waitUntil;

class SettingsCloseAnywayTest : public QObject {
    Q_OBJECT

    SettingsPageRig rig;

private slots:
    void initTestCase()
    {
        QVERIFY(rig.start());
        rig.moduleView()->setCommandListCloseWait(1500);
    }

    void closeAnywayLocksTheBoardAgain()
    {
        QVERIFY(rig.openMainBoardSettings());
        // Two serial channels: unlock, two writes, lock.
        rig.click(QStringLiteral("local_CH1_RS422"));
        rig.click(QStringLiteral("local_CH2_RS422"));
        rig.pageDialogs->answers = {true, true}; // "SAVE SETTINGS", then close anyway
        // The module answers again while the question is shown.
        rig.pageDialogs->onConfirm = [&](const QString& title) {
            if (title == QLatin1String("Settings Not Yet Saved"))
                rig.resume();
        };
        rig.stallAt(1);
        rig.pressSave();
        QVERIFY(waitUntil([&] { return rig.stalled(); }, 10000));
        QVERIFY(rig.moduleView()->comms()->commandListRunning());
        QCOMPARE(rig.saveCommands.size(), 2);
        rig.log.clear();

        QVERIFY(rig.window->close());
        QCOMPARE(rig.pageDialogs->calls.back().caption, QStringLiteral("Settings Not Yet Saved"));
        const QString log = rig.log.join(QStringLiteral(" | "));
        const int locked = rig.log.indexOf(QStringLiteral("reply:w 43 01 00 06"));
        const int released = rig.log.indexOf(QStringLiteral("closeConsole"));
        QVERIFY2(locked >= 0 && released > locked, qPrintable(log));
        // The save went no further: its second write never went out.
        QCOMPARE(rig.log.filter(QStringLiteral("sent:w 40 ")).size(), 0);
        QCOMPARE(rig.readRegister(0x43, 0x06), 0x00);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    SettingsCloseAnywayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settingscloseanyway_webtest.moc"
