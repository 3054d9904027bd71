#pragma once

// The bridge between the console and the Qt objects that own console
// devices.
//
// gui::Client lives in the console thread. It executes the requests of every
// registered ClientDevice (the devices' setParam, setProperty and
// getProperty signals) as calls into the console, and routes every console
// message to the ClientDevice registered for its device id. Requests from
// other threads are queued to the console thread, except commands
// (property 8): a command is made at once on the sender's thread, unless an
// earlier request of its device still waits in the console thread (then it
// waits behind it). A device's requests are thus carried out in the order
// made.
//
// A module's device leaves the map when the module asks the console to
// remove it (property 9); the client's reference is then dropped on the
// module's own thread.
//
// The module manager is handed in as a ClientDevice (device id 0xFFFF), so
// the bridge does not depend on the manager's own class; the manager must
// have the signal moduleAdded(ModuleBasePtr), which is connected by name.
// The registered meta-types (registerMetaTypes()) must exist first.
//
// Messages: the console emits them on whichever thread produced them. For
// each, onMessage looks the receiver up under the mutex, takes a
// console::MessageCopy there and then (the console reuses its records, and a
// data line points into the processor's buffer that the next reply
// overwrites), and invokes the receiver's onMessage on the receiver's thread
// with the copy's record; the copy lives until that call has returned. On
// the receiver's own thread the call is made at once.
//
// The console cannot disconnect a receiver, so the destructor cuts the link
// the console's receiver goes through; later messages are dropped. Destroy
// the client only after stopConsole(), never from inside a message's
// delivery on the same thread.

#include "clientdevice.h"
#include "tdimetatypes.h"

#include <QMutex>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QThread;

namespace gui {

class Client : public QObject {
    Q_OBJECT
public:
    // Moves itself into consoleThread (so parent must be none unless it
    // lives there too), connects to the console and enters moduleManager
    // into the device map under its device id.
    Client(QThread* consoleThread, std::shared_ptr<ClientDevice> moduleManager, QObject* parent = nullptr);
    ~Client() override;

    // Run commands Start and Stop, as direct calls into the console.
    void startConsole();
    void stopConsole();

    // The device ids currently registered (for diagnostics and tests).
    std::vector<tdi::UInt16> deviceIds() const;

public slots:
    // A console message; callable on any thread.
    virtual void onMessage(int device, int msgType, int size, const void* value);
    // Reset: the console drops its generic devices; the map keeps only the manager.
    virtual void onNewProject();

private slots:
    void onSetParam(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);
    void onSetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);
    void onGetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);
    void onModuleAdded(ModuleBasePtr module);
    // Connected directly: run on the sender's thread.
    void routeSetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);
    void routeGetProperty(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);
    void routeSetParam(tdi::UInt16 deviceID, tdi::UInt32 id, tdi::UInt32 size, void* value);

private:
    struct Link;
    void runCommand(int command);
    // Drops a device the map no longer holds on the device's own thread.
    static void release(std::shared_ptr<ClientDevice> device);
    void connectRequests(ClientDevice* device);
    // Makes the request at once (a command with nothing of its device
    // queued, or any request on the console thread) or queues it to the
    // console thread.
    void route(tdi::UInt16 deviceID, bool command, const std::function<void()>& request);

    QMutex requestsMutex_;
    std::map<tdi::UInt16, int> queuedRequests_; // per device, requests queued and not yet made
    mutable QMutex mutex_;
    std::map<tdi::UInt16, std::shared_ptr<ClientDevice>> devices_;
    std::shared_ptr<ClientDevice> manager_;
    std::int32_t runCommandValue_ = 2;
    tdi::UInt32 registeredId_ = 0; // message 3's value
    std::shared_ptr<Link> link_;
};

} // namespace gui
