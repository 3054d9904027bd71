#pragma once

// The real console behind the Qt side, as the program sets it up: the
// meta-types, a running console thread, a manager (TestManager), the client
// bridge and a started console. One per test program (create it in
// initTestCase); modules made through it talk to real console devices.

#include "client.h"
#include "consolethread.h"
#include "testmanager.h"

#include <QString>

#include <functional>
#include <memory>

namespace guitest {

// Processes events until done() holds or the time is up; answers done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

class ConsoleFixture {
public:
    ConsoleFixture();
    ~ConsoleFixture();

    // True once the console has reported that it runs.
    bool started() const;
    // Asks for a device of the kind and waits until the module exists and
    // has been registered with the client (message 3 reached the manager).
    ModuleBasePtr createModule(int kind, int timeoutMs = 5000);
    // Waits until the manager's port list does (or does not) hold the name.
    bool waitForPort(const QString& name, bool present = true, int timeoutMs = 8000);
    // Lets the module go quiet: port "<None>", no more port lists.
    void retire(const ModuleBasePtr& module);

    gui::ConsoleThread thread;
    std::shared_ptr<TestManager> manager;
    std::unique_ptr<gui::Client> client;
};

} // namespace guitest
