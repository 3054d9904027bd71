#include "client.h"


#include "console/consoleapi.h"
#include "console/messagecopy.h"
#include "console/messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QThread>
#include <QVariant>

namespace gui {

// What the console's receiver holds on to. The console offers no way to
// disconnect a receiver, so the receiver reaches the client only through
// this link, which the client's destructor cuts: messages after that are
// dropped instead of reaching a destroyed object.
struct Client::Link {
    explicit Link(Client* owner) : client(owner) {}

    void deliver(int device, int msgType, unsigned size, const char* value)
    {
        QReadLocker lock(&guard);
        if (client)
            client->onMessage(device, msgType, static_cast<int>(size), value);
    }

    void cut()
    {
        QWriteLocker lock(&guard);
        client = nullptr;
    }

    QReadWriteLock guard{QReadWriteLock::Recursive};
    Client* client;
};

Client::Client(QThread* consoleThread, std::shared_ptr<ClientDevice> moduleManager, QObject* parent)
    : QObject(parent), manager_(std::move(moduleManager)), link_(std::make_shared<Link>(this))
{
    if (consoleThread)
        moveToThread(consoleThread);
    runCommandValue_ = console::RunStop;

    std::shared_ptr<Link> link = link_;
    consoleConnectClient([link](int device, int msgType, unsigned size, const char* value) {
        link->deliver(device, msgType, size, value);
    });

    if (manager_) {
        connectRequests(manager_.get());
        connect(manager_.get(), SIGNAL(moduleAdded(ModuleBasePtr)), this, SLOT(onModuleAdded(ModuleBasePtr)));
        QMutexLocker lock(&mutex_);
        devices_[manager_->deviceID] = manager_;
    }
}

Client::~Client()
{
    link_->cut();
}

void Client::connectRequests(ClientDevice* device)
{
    // Direct connections: route() runs on the sender's thread and decides
    // how each request goes. Unique, so a device registered twice does not
    // send every request twice.
    const auto direct = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
    connect(device, &ClientDevice::setProperty, this, &Client::routeSetProperty, direct);
    connect(device, &ClientDevice::getProperty, this, &Client::routeGetProperty, direct);
    connect(device, &ClientDevice::setParam, this, &Client::routeSetParam, direct);
}

void Client::routeSetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    route(deviceID, id == console::PropCommand, [=] { onSetProperty(deviceID, id, size, value); });
}

void Client::routeGetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    route(deviceID, false, [=] { onGetProperty(deviceID, id, size, value); });
}

void Client::routeSetParam(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    route(deviceID, false, [=] { onSetParam(deviceID, id, size, value); });
}

void Client::route(tdi::UInt16 deviceID, bool command, const std::function<void()>& request)
{
    // On the console thread itself every request is made at once.
    if (QThread::currentThread() == thread()) {
        request();
        return;
    }
    {
        QMutexLocker lock(&requestsMutex_);
        int& queued = queuedRequests_[deviceID];
        // A command is written at once, on the sender's thread (the console
        // serialises it with the device's other requests under the device's
        // lock): it costs no wake of the console thread. Only while earlier
        // requests of the device still wait in the console thread does it
        // queue behind them, so the device sees its requests in order.
        if (!command || queued > 0) {
            ++queued;
            lock.unlock();
            QMetaObject::invokeMethod(
                this,
                [this, deviceID, request] {
                    request();
                    QMutexLocker done(&requestsMutex_);
                    if (--queuedRequests_[deviceID] == 0)
                        queuedRequests_.erase(deviceID);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    request();
}

void Client::runCommand(int command)
{
    runCommandValue_ = command;
    consoleSetProperty(console::StateDeviceId, console::PropRunCommand, sizeof(runCommandValue_), &runCommandValue_);
}

void Client::startConsole() { runCommand(console::RunStart); }

void Client::stopConsole() { runCommand(console::RunStop); }

std::vector<tdi::UInt16> Client::deviceIds() const
{
    QMutexLocker lock(&mutex_);
    std::vector<tdi::UInt16> ids;
    for (const auto& entry : devices_)
        ids.push_back(entry.first);
    return ids;
}

void Client::onMessage(int device, int msgType, int size, const void* value)
{
    std::shared_ptr<ClientDevice> receiver;
    {
        QMutexLocker lock(&mutex_);
        auto entry = devices_.find(static_cast<tdi::UInt16>(device));
        if (entry == devices_.end())
            return;
        receiver = entry->second;
    }
    // The record is the producer's and is reused (a data line points into
    // the processor's buffer): copy it now, on the producing thread, and
    // keep the copy with the queued call until the receiver has handled it.
    console::MessageCopy copy(static_cast<tdi::UInt32>(msgType), static_cast<tdi::UInt32>(size), value);
    QMetaObject::invokeMethod(
        receiver.get(), [receiver, copy]() { receiver->onMessage(copy.type(), copy.size(), copy.value()); },
        Qt::AutoConnection);
}

void Client::onNewProject()
{
    runCommand(console::RunReset);
    std::map<tdi::UInt16, std::shared_ptr<ClientDevice>> dropped;
    {
        QMutexLocker lock(&mutex_);
        dropped.swap(devices_);
        if (manager_)
            devices_[manager_->deviceID] = manager_;
    }
    for (auto& entry : dropped)
        release(std::move(entry.second));
}

void Client::onSetParam(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    consoleSetParam(deviceID, id, size, value);
}

void Client::onSetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    consoleSetProperty(deviceID, id, size, value);
    // The device has left the console: nothing more comes for its id.
    if (id == console::PropRemoveDevice && deviceID != console::StateDeviceId) {
        std::shared_ptr<ClientDevice> removed;
        {
            QMutexLocker lock(&mutex_);
            const auto entry = devices_.find(deviceID);
            if (entry != devices_.end()) {
                removed = std::move(entry->second);
                devices_.erase(entry);
            }
        }
        release(std::move(removed));
    }
}

void Client::release(std::shared_ptr<ClientDevice> device)
{
    // This may be the last reference; the object and its timers must end
    // on the thread they live in.
    QObject* application = QCoreApplication::instance();
    if (!device || !application || device->thread() == QThread::currentThread() ||
        device->thread() != application->thread())
        return;
    QMetaObject::invokeMethod(application, [device = std::move(device)]() mutable { device.reset(); },
                              Qt::QueuedConnection);
}

void Client::onGetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    consoleGetProperty(deviceID, id, size, value);
}

void Client::onModuleAdded(ModuleBasePtr module)
{
    // The module class lives above the bridge; the conversion it registered
    // gives the device it is.
    const ClientDevicePtr device = QVariant::fromValue(module).value<ClientDevicePtr>();
    if (!device)
        return;
    std::shared_ptr<ClientDevice> replaced;
    {
        QMutexLocker lock(&mutex_);
        std::shared_ptr<ClientDevice>& entry = devices_[device->deviceID];
        replaced = std::move(entry);
        entry = device;
        connectRequests(device.get());
    }
    release(std::move(replaced));
    registeredId_ = device->deviceID;
    onMessage(console::StateDeviceId, console::MsgModuleRegistered, sizeof(registeredId_), &registeredId_);
}

} // namespace gui
