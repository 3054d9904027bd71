// A settings save under way when its page goes or the window closes, with
// the real window, console and simulator: the board the save unlocked is
// locked again, a close waits for the save to end, and a close that would
// cut it short asks first (here answered Cancel).

#include "consolefixture.h"
#include "settingspagerig.h"

#include "htmlcomms.h"
#include "mainwindow.h"
#include "modulewidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

using guitest::SettingsPageRig;
using guitest::waitUntil;

namespace {
const QString StillSavingTitle = QStringLiteral("Settings Not Yet Saved");
const int CloseWaitMs = 1500;
} // namespace

class SettingsSaveCloseTest : public QObject {
    Q_OBJECT

    SettingsPageRig rig;

    HtmlComms* comms() const { return rig.moduleView()->comms(); }

    // Alters near serial channel 1 (to whichever of RS-232 and RS-422 it is not).
    void alterChannel1()
    {
        const bool rs422 = rig.js(QStringLiteral("document.getElementById('local_CH1_RS422').checked")).toBool();
        rig.click(rs422 ? QStringLiteral("local_CH1_RS232") : QStringLiteral("local_CH1_RS422"));
    }

    // Starts a save whose second command (the first write after the unlock) gets no reply.
    bool saveStalledAtItsFirstWrite()
    {
        if (!rig.openMainBoardSettings())
            return false;
        alterChannel1();
        rig.pageDialogs->answers.push_back(true); // "SAVE SETTINGS"
        rig.stallAt(1);
        rig.pressSave();
        return waitUntil([&] { return rig.stalled(); }, 10000) && comms()->commandListRunning() &&
               rig.saveCommands.value(0) == SettingsPageRig::Unlock;
    }

    int questionsAsked() const
    {
        int count = 0;
        for (const auto& call : rig.pageDialogs->calls)
            count += call.kind == QLatin1String("confirm") && call.caption == StillSavingTitle;
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(rig.start());
        rig.moduleView()->setCommandListCloseWait(CloseWaitMs);
        QVERIFY(rig.openMainBoardSettings());
        QCOMPARE(rig.readRegister(0x43, 0x06), 0x00); // locked to begin with
    }

    // The page goes while its save waits for the module: the board it
    // unlocked is locked again once the module answers.
    void leavingThePageMidSaveLocksTheBoardAgain()
    {
        QVERIFY(saveStalledAtItsFirstWrite());
        rig.log.clear();
        QSignalSpy gone(rig.moduleView(), &ModuleWidget::onloading);
        rig.moduleView()->view()->reload();
        QTRY_VERIFY2_WITH_TIMEOUT(!gone.isEmpty(), "the page being saved never went", 30000); // the save is left to the bridge
        rig.resume();
        QCOMPARE(rig.readRegister(0x43, 0x06), 0x00);
        QVERIFY(rig.log.contains(QStringLiteral("reply:w 43 01 00 06")));
        QVERIFY(!comms()->commandListRunning());
    }

    // The module stops answering during a save and the window is closed:
    // the close waits, then asks; Cancel keeps the window, and the save
    // ends when the module answers again.
    void closeDuringAStalledSaveAsks()
    {
        QVERIFY(saveStalledAtItsFirstWrite());
        rig.log.clear();
        rig.pageDialogs->answers.push_back(false); // Cancel
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!rig.window->close());
        QVERIFY(clock.elapsed() >= CloseWaitMs);
        QVERIFY(rig.window->isVisible());
        QCOMPARE(questionsAsked(), 1);
        QVERIFY(!rig.log.contains(QStringLiteral("closeConsole")));

        rig.resume();
        QVERIFY(waitUntil([&] { return !comms()->commandListRunning(); }, 15000));
        QCOMPARE(rig.readRegister(0x43, 0x06), 0x00);
        const QString write = rig.saveCommands.value(1); // "w 40 01 VV 10"
        QVERIFY(write.startsWith(QStringLiteral("w 40 01 ")));
        QCOMPARE(rig.readRegister(0x40, 0x10), write.section(QLatin1Char(' '), 3, 3).toInt(nullptr, 16));
    }

    // A close during a save that the module finishes in time waits for it:
    // the board is locked again before the console is let go, and nothing is asked.
    void closeWaitsForTheSaveToEnd()
    {
        const int asked = questionsAsked();
        QVERIFY(saveStalledAtItsFirstWrite());
        rig.log.clear();
        QTimer::singleShot(CloseWaitMs / 3, this, [&] { rig.resume(); });
        QVERIFY(rig.window->close());
        const int locked = rig.log.indexOf(QStringLiteral("reply:w 43 01 00 06"));
        const int released = rig.log.indexOf(QStringLiteral("closeConsole"));
        QVERIFY2(locked >= 0 && released > locked, qPrintable(rig.log.join(QStringLiteral(" | "))));
        QCOMPARE(questionsAsked(), asked);
        QCOMPARE(rig.readRegister(0x43, 0x06), 0x00);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    SettingsSaveCloseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settingssaveclose_webtest.moc"
