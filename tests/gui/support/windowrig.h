#pragma once

// The program's window against the real console, set up as start-up does
// it: the meta-types and application names, a module manager on an empty
// catalogue (the built-in descriptors), a running console thread and the
// client bridge. The steps are separate so that a test keeps its own order
// (dialogs given before the console starts; a window made before it starts
// gets the first run's module). stop() (also on destruction) takes it all
// down in order: the window, the modules, the console, its thread.

#include "client.h"
#include "consolethread.h"

#include <QSize>
#include <QString>

#include <memory>

class IProjectDialogs;
class MainWindow;
class ModuleManager;

namespace guitest {

class WindowRig {
public:
    WindowRig();
    ~WindowRig();

    // Meta-types, names, manager, console thread and client; the console
    // itself is started with client->startConsole().
    void start();
    // A window on the client, made the instance and set up; the dialogs, if
    // given, answer its project questions.
    void createWindow(std::shared_ptr<IProjectDialogs> dialogs = nullptr);
    // Resizes the window (if a size is given) and shows it; whether it was exposed.
    bool showWindow(const QSize& size = QSize());
    // For people to look at: resizes the window, waits until it is laid out
    // at that size and its module view (when shown) has drawn its page for
    // it, and saves a picture of it at path (its folder made if need be).
    // False (with a warning that says what did not happen) when it could not.
    bool savePicture(const QSize& size, const QString& path);
    // Hides the window and lets it go.
    void dropWindow();
    // Stops each module's refresh and lets its port go, then removes them all.
    void removeModules();
    // The window dropped, the modules removed (with quietModules, as
    // removeModules() does), the console stopped, its thread ended and the
    // client gone. Calling it again does nothing more.
    void stop(bool quietModules = false);

    gui::ConsoleThread consoleThread;
    std::shared_ptr<ModuleManager> manager;
    std::unique_ptr<gui::Client> client;
    std::shared_ptr<MainWindow> window;
};

} // namespace guitest
