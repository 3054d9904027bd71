#pragma once

// What the bridge object and the module web view need from the program's
// main window: the window itself (parent of the pages' message boxes, closed
// by the pages' exit command, source of the closing() notice) and the two
// project objects. The main window implements it; start-up puts it into the
// process-wide slot right after constructing the window and before init(),
// so the views built by init() find it. Tests install a stand-in.

#include <memory>

class AppProjects;
class ProjectSettings;
class QWidget;

class IBridgeHost {
public:
    virtual ~IBridgeHost() = default;

    // The top-level window. If its class has a closing() signal, the module
    // web view releases its web engine view on it.
    virtual QWidget* hostWindow() = 0;
    // The project manager; empty until the console is first ready.
    virtual std::shared_ptr<AppProjects> appProjects() const = 0;
    virtual std::shared_ptr<ProjectSettings> projectSettings() const = 0;

    // The process-wide slot. It does not keep the host alive: the owner
    // (start-up) holds the window and ends it before the application object.
    static void setInstance(const std::shared_ptr<IBridgeHost>& host);
    static std::shared_ptr<IBridgeHost> instance();
};
