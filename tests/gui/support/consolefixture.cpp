/*
 * Brings up a console thread, a client and a started console, then lets tests wait on what the
 * TestManager has collected. The waiting methods go through waitUntil(), which keeps the Qt event
 * loop running between checks. Teardown stops the console, then ends the thread, and frees the
 * client last.
 */
#include "consolefixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace guitest {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asked once more after the deadline, so a condition that came true during the last poll
        // step still counts.
        if (deadline.hasExpired())
            return done();
        QTest::qWait(10); // the poll step of this wait (as QTRY_VERIFY's), not a sleep
    }
    return true;
}

ConsoleFixture::ConsoleFixture() : manager(std::make_shared<TestManager>())
{
    registerMetaTypes();
    thread.start();
    client = std::make_unique<gui::Client>(&thread, manager);
    client->startConsole();
}

ConsoleFixture::~ConsoleFixture()
{
    client->stopConsole();
    thread.quit();
    thread.wait(5000);
    client.reset();
}

bool ConsoleFixture::started() const
{
    for (const auto& message : manager->received)
        if (message.type == console::MsgState && message.state == console::RunStart)
            return true;
    return false;
}

ModuleBasePtr ConsoleFixture::createModule(int kind, int timeoutMs)
{
    // Counted before the request, so a module made by an earlier call cannot satisfy the wait.
    const std::size_t before = manager->modules.size();
    manager->requestModule(kind);
    if (!waitUntil([&] { return manager->modules.size() > before; }, timeoutMs))
        return nullptr;
    ModuleBasePtr module = manager->modules.back();
    auto registered = [&] {
        for (const auto& message : manager->received)
            if (message.type == console::MsgModuleRegistered && message.registeredId == module->deviceID)
                return true;
        return false;
    };
    // Both waits get the full timeoutMs: with 5000, the call can take about 10 seconds before it
    // gives up.
    return waitUntil(registered, timeoutMs) ? module : nullptr;
}

bool ConsoleFixture::waitForPort(const QString& name, bool present, int timeoutMs)
{
    return waitUntil([&] { return manager->ports.contains(name) == present; }, timeoutMs);
}

void ConsoleFixture::retire(const ModuleBasePtr& module)
{
    if (!module || module->selectedPortName().isEmpty())
        return;
    manager->dropModule(module);
    module->onStopDataRefresh();
    module->onSetSerialPort(QString::fromLatin1(NoPortName));
}

} // namespace guitest
