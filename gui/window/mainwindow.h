#pragma once

// The application's one top-level window. Its central widget layers the
// gradient background under the module view; it owns the project settings
// (from init on) and the project manager (from the first console-ready
// notice on), and it is the project's save object: it puts the modules and
// the project settings into a project tree, takes them out again and shows
// the project's name in the title bar.
//
// Closing it offers to save the project, stores the window state, emits
// closeConsole() and closing(), and keeps processing events until
// consoleFinished() has arrived.

#include "iappsaveobject.h"
#include "ibridgehost.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class AddModuleDialog;
class AppProjects;
class CommandConsole;
class IProjectDialogs;
class ProjectSettings;
class QAction;
class TrendSampler;

namespace gui {
class Client;
}

class MainWindow : public QMainWindow, public IAppSaveObject, public IBridgeHost {
    Q_OBJECT

public:
    // The manual's place in the program's data folder (ProgramData).
    static const QString HelpManualFile; // "help/3305-OPM-07712.pdf"
    // How long the close sequence waits for the console thread before it
    // lets the window close anyway (the entry point then waits once more).
    static constexpr int ConsoleFinishTimeoutMs = 10000;

    // Builds only the empty members; nothing is shown or read.
    explicit MainWindow(gui::Client* client, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The process-wide window, held here. Start-up sets it right after
    // construction, before init(), and releases it before the application
    // object ends; setInstance also makes it the bridge host the bridge and
    // the module view reach.
    static std::shared_ptr<MainWindow> instance();
    static void setInstance(std::shared_ptr<MainWindow> window);

    // Project settings, user interface, menus, stored geometry and window
    // state, and the console-ready connection.
    void init();

    // IBridgeHost
    QWidget* hostWindow() override { return this; }
    std::shared_ptr<AppProjects> appProjects() const override { return appProjects_; }
    std::shared_ptr<ProjectSettings> projectSettings() const override { return projectSettings_; }

    // Every module's trend history, and the log viewer's.
    TrendSampler* trends() const { return trends_; }
    // The command console dock (hidden until the user shows it: View >
    // Command Console, Ctrl+`).
    CommandConsole* commandConsole() const { return commandConsole_; }
    // The open add-module dialog, null while there is none.
    AddModuleDialog* addModuleDialog() const;
    void setConsoleFinishTimeout(int ms) { consoleFinishTimeoutMs_ = ms; }
    // The project manager's dialogs, handed to it when it is created (tests
    // answer them from a script, start-up questions included).
    void setProjectDialogs(std::shared_ptr<IProjectDialogs> dialogs);
    // The help manual's full path in the program's data folder.
    static QString helpManualPath();

    // IAppSaveObject
    bool writeProject(boost::property_tree::ptree& tree) override;
    bool readProject(const boost::property_tree::ptree& tree, QString* message = nullptr) override;
    void clearProject() override;
    void setProjectName(const QString& name) override;

signals:
    void newProject();
    void showSettings(bool show);
    void closeConsole();
    void closing();

public slots:
    void consoleFinished();
    // The first catalogue descriptor of the 372-KMX type becomes a module.
    void addDefaultModule();

private slots:
    void onConsoleReady();
    void on_actionAddModules_triggered(bool triggered);
    void on_actionHelp_triggered(bool triggered);
    void on_actionSupport_triggered(bool triggered);
    void on_actionAbout_triggered(bool triggered);
    void onAddModuleDialogDestroyed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void setupMenus();

    gui::Client* client_ = nullptr; // held, not used
    QPointer<AddModuleDialog> addModuleDialog_;
    std::shared_ptr<ProjectSettings> projectSettings_;
    std::shared_ptr<AppProjects> appProjects_;
    std::shared_ptr<IProjectDialogs> projectDialogs_;
    bool consoleFinished_ = false;
    int consoleFinishTimeoutMs_ = ConsoleFinishTimeoutMs;
    bool inCloseSequence_ = false;
    // The project holds no modules on purpose (read so, or the user removed
    // them all in the module list): a later console-ready notice adds no
    // default module to it.
    bool emptyProject_ = false;

    QAction* actionSettings = nullptr;
    QAction* actionAddModules = nullptr;
    QAction* actionHelp = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionSupport = nullptr;
    QAction* actionNewProject = nullptr;
    QAction* actionOpenProject = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionSaveAs = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionOpenLog = nullptr;
    QAction* actionCommandConsole = nullptr;
    TrendSampler* trends_ = nullptr;
    CommandConsole* commandConsole_ = nullptr;
    bool commandConsoleSized_ = false;
    void onCommandConsoleToggled(bool shown);
    // File > Open Log: the user chooses a log; the shown module's Trends page plots it.
    void openLog();
};
