/*
 * Plays the module manager's part towards the console. Requests go out through setProperty; the
 * answers arrive in onMessage, which records each message, then creates modules or passes on
 * ports. A module gets the latest known list when it registers and each new list while it is kept,
 * so ports and modules may arrive in either order.
 */
#include "testmanager.h"

#include "module372kmx.h"
#include "module386pbu.h"
#include "moduledescriptor.h"

#include <algorithm>

namespace guitest {

TestManager::TestManager() : ClientDevice(console::StateDeviceId) {}

TestManager::~TestManager() = default;

std::shared_ptr<ModuleDescriptor> TestManager::descriptorFor(int kind)
{
    auto descriptor = std::make_shared<ModuleDescriptor>();
    descriptor->name = kind == Module372KMX::DeviceKind ? QStringLiteral("372-KMX") : QStringLiteral("386-PBU");
    descriptor->type = kind;
    return descriptor;
}

void TestManager::requestModule(int kind)
{
    console::AddDeviceRequest request;
    request.kind = kind;
    requests_.push_back(request);
    // The signal carries only an address. Appending to a deque leaves its existing elements in
    // place, so earlier requests stay valid when another follows.
    emit setProperty(deviceID, console::PropAddDevice, sizeof(console::AddDeviceRequest), &requests_.back());
}

void TestManager::dropModule(const ModuleBasePtr& module)
{
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
}

void TestManager::onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value)
{
    ReceivedMessage message;
    message.type = msgType;
    message.size = size;
    // The size is checked before the cast. A message of another size is still recorded, with state
    // left at -1.
    if (msgType == console::MsgState && size == sizeof(console::StateRecord))
        message.state = static_cast<const console::StateRecord*>(value)->state;
    if (msgType == console::MsgModuleRegistered && size == sizeof(tdi::UInt32))
        message.registeredId = static_cast<int>(*static_cast<const tdi::UInt32*>(value));
    received.append(message);

    if (msgType == console::MsgDeviceAdded && size == sizeof(console::DeviceAddedRecord)) {
        const auto& record = *static_cast<const console::DeviceAddedRecord*>(value);
        const auto id = static_cast<tdi::UInt16>(record.id);
        ModuleBasePtr module;
        if (record.kind == Module372KMX::DeviceKind)
            module = std::make_shared<Module372KMX>(descriptorFor(record.kind), id);
        else if (record.kind == Module386PBU::DeviceKind)
            module = std::make_shared<Module386PBU>(descriptorFor(record.kind), id);
        // A kind that is neither of the two leaves module null: nothing is kept or announced.
        if (module) {
            modules.push_back(module);
            emit moduleAdded(module);
        }
    } else if (msgType == console::MsgModuleRegistered && size == sizeof(tdi::UInt32)) {
        for (const auto& module : modules)
            if (module->deviceID == message.registeredId)
                module->setPorts(ports);
    } else if (msgType == console::MsgPortList && size == sizeof(console::PortListRecord)) {
        const auto& record = *static_cast<const console::PortListRecord*>(value);
        QStringList names;
        for (const auto& entry : record.ports)
            names << QString::fromStdString(entry.name);
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        // Added after the sort so that it stays first. The sort compares character by character,
        // so COM10 comes before COM2.
        names.prepend(QString::fromLatin1(NoPortName));
        ports = names;
        // Loops over a copy, so a dropModule() call made while setPorts() runs cannot invalidate
        // the iteration.
        for (const auto& module : std::vector<ModuleBasePtr>(modules))
            module->setPorts(ports);
    }
}

} // namespace guitest
