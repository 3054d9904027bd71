#pragma once

// The program's window against the real console and a simulated 372-KMX
// (varen-modsim on COM201), its module connected and its view on the main
// board settings page, for tests of what happens to a save in progress.
// The page's dialogs are scripted (pageDialogs); the module can be stalled
// (SIGSTOP) at a chosen command of the save and resumed. Everything the
// module sends and receives, and the window's closeConsole() notice, is
// logged in order. One rig per test program; start() in initTestCase.

#include "scriptedpagedialogs.h"
#include "scriptedprojectdialogs.h"
#include "windowrig.h"

#include "modulebase.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class MainWindow;
class ModuleManager;
class ModuleWidget;

namespace testsupport {
class ModsimProcess;
}

namespace guitest {

// Page dialogs whose questions can run a step of the test while they are shown.
class HookedPageDialogs : public ScriptedPageDialogs {
public:
    std::function<void(const QString& title)> onConfirm;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
};

class SettingsPageRig : public QObject {
    Q_OBJECT
    WindowRig windowRig_; // first: window and manager below are its own

public:
    static const QString MainBoardSettings; // "qrc:/html/372-KMX/settings/motherboard-settings.html"
    static const QString Unlock;            // "w 43 01 6B 06\r\n"
    static const QString Lock;              // "w 43 01 00 06\r\n"

    SettingsPageRig();
    ~SettingsPageRig() override;

    // Simulator, console, window, the connected module; false on failure.
    bool start();

    std::shared_ptr<MainWindow>& window = windowRig_.window;
    std::shared_ptr<ModuleManager>& manager = windowRig_.manager;
    std::shared_ptr<HookedPageDialogs> pageDialogs = std::make_shared<HookedPageDialogs>();
    std::shared_ptr<ScriptedProjectDialogs> projectDialogs = std::make_shared<ScriptedProjectDialogs>();

    ModuleBasePtr module() const;
    ModuleWidget* moduleView() const;

    // Runs script in the shown page; its value.
    QVariant js(const QString& script);
    // Loads the main board settings page and waits until it has read the
    // boards and filled its controls.
    bool openMainBoardSettings();
    // A control chosen as a user does (through its label, if it has one).
    void click(const QString& id);
    // Presses Save (its confirmation must be answered Yes).
    void pressSave();

    // The module is stopped as soon as the save's command number `index`
    // (0 = the unlock) goes out, so that command gets no reply until resume().
    void stallAt(int index);
    bool stalled() const { return stalled_; }
    void resume();

    // The byte at page/register of the near board, read through the module.
    int readRegister(int page, int reg);

    // "sent:<command>", "reply:<command>", "closeConsole", in order; the
    // commands without their line end.
    QStringList log;
    // The commands of the save that is under way, as sent.
    QStringList saveCommands;

private:
    std::unique_ptr<testsupport::ModsimProcess> sim_;
    int stallIndex_ = -1;
    bool stalled_ = false;
    bool inSave_ = false;
};

} // namespace guitest
