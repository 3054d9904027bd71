/*
 * Shares one running console among several users and sorts its messages to them. acquire() starts
 * the console for the first holder and gives later ones the same hub; from then on the console's
 * callback enters route(), which picks receivers from what subscribe() and addDevice() stored.
 * Receivers are held weakly, so their owners decide how long they live. The hub's own mutex covers
 * the lists only and is released before a receiver or the console is called.
 */
#include "consolehub.h"

#include <algorithm>

namespace varencli {

namespace {

std::mutex hubMutex;
std::weak_ptr<ConsoleHub> current;

} // namespace

std::shared_ptr<ConsoleHub> ConsoleHub::acquire()
{
    std::lock_guard<std::mutex> lock(hubMutex);
    // hubMutex is held from this look-up to the start command, so two threads cannot both find no
    // hub and start the console twice.
    auto hub = current.lock();
    if (!hub) {
        hub.reset(new ConsoleHub());
        current = hub;
        // A shared pointer in the callback would count as a holder and keep the hub from being
        // destroyed; with the weak one a late message is dropped. The callback is connected before
        // the start so that early messages reach route().
        std::weak_ptr<ConsoleHub> weak = hub;
        consoleConnectClient([weak](int device, int type, unsigned size, const char* value) {
            if (auto h = weak.lock())
                h->route(device, type, size, value);
        });
        std::int32_t start = console::RunStart;
        consoleSetProperty(console::StateDeviceId, console::PropRunCommand, sizeof start, &start);
    }
    return hub;
}

ConsoleHub::ConsoleHub() = default;

ConsoleHub::~ConsoleHub()
{
    std::int32_t stop = console::RunStop;
    consoleSetProperty(console::StateDeviceId, console::PropRunCommand, sizeof stop, &stop);
}

void ConsoleHub::subscribe(const std::shared_ptr<Receiver>& receiver)
{
    std::unique_ptr<console::PortListRecord> ports;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receivers_.push_back(receiver);
        if (lastPorts_)
            ports = std::make_unique<console::PortListRecord>(*lastPorts_);
    }
    if (ports)
        receiver->receive(console::StateDeviceId, console::MsgPortList, sizeof *ports,
                          reinterpret_cast<const char*>(ports.get()));
}

void ConsoleHub::unsubscribe(const Receiver* receiver)
{
    std::lock_guard<std::mutex> lock(mutex_);
    receivers_.erase(std::remove_if(receivers_.begin(), receivers_.end(),
                                    [&](const std::weak_ptr<Receiver>& r) {
                                        auto p = r.lock();
                                        return !p || p.get() == receiver;
                                    }),
                     receivers_.end());
    for (auto it = devices_.begin(); it != devices_.end();)
        it = it->second.expired() || it->second.lock().get() == receiver ? devices_.erase(it) : std::next(it);
}

void ConsoleHub::addDevice(const std::shared_ptr<Receiver>& receiver, int kind)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entered before the request goes out, since the answer may come on another thread at
        // once. The key is the receiver's address, so a receiver has one request under way at a
        // time.
        adding_[receiver.get()] = receiver;
    }
    console::AddDeviceRequest request{-1, kind, receiver.get()};
    consoleSetProperty(console::StateDeviceId, console::PropAddDevice, sizeof request, &request);
}

void ConsoleHub::route(int device, int type, unsigned size, const char* value)
{
    // Shared pointers keep a receiver alive through its call even when its owner lets go of it
    // meanwhile.
    std::vector<std::shared_ptr<Receiver>> to;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == console::MsgPortList && size == sizeof(console::PortListRecord)) {
            lastPorts_ = std::make_unique<console::PortListRecord>(
                *reinterpret_cast<const console::PortListRecord*>(value));
            for (const auto& r : receivers_)
                if (auto p = r.lock())
                    to.push_back(p);
        } else if (type == console::MsgDeviceAdded && size == sizeof(console::DeviceAddedRecord)) {
            const auto* added = reinterpret_cast<const console::DeviceAddedRecord*>(value);
            const auto it = adding_.find(added->cookie);
            if (it == adding_.end())
                return;
            // A receiver gone by now leaves its device unmapped, and the device's later messages
            // end at the look-up below.
            if (auto p = it->second.lock()) {
                devices_[added->id] = p;
                to.push_back(p);
            }
            adding_.erase(it);
        } else {
            const auto it = devices_.find(device);
            if (it == devices_.end())
                return;
            if (auto p = it->second.lock())
                to.push_back(p);
        }
    }
    for (const auto& p : to)
        p->receive(device, type, size, value);
}

} // namespace varencli
