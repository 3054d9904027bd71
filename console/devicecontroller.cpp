#include "devicecontroller.h"

#include "genericdevice.h"
#include "portlist.h"
#include "statedevice.h"

#include "channels/iosthread.h"
#include "processor/processorregistry.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <thread>

namespace console {

namespace {

constexpr int RoundMs = 100;
constexpr auto ResetPause = std::chrono::milliseconds(1000);

// The controller exists before main() runs.
struct CreateAtStart {
    CreateAtStart() { DeviceController::instance(); }
} createAtStart;

} // namespace

DeviceController& DeviceController::instance()
{
    static DeviceController controller;
    return controller;
}

DeviceController::DeviceController() : Thread("DeviceController")
{
    // What the controller's threads and devices use must outlive the
    // controller, so it is created first: the processor thread and
    // registry, and the shared port list.
    tdi::IosThread::processorThread();
    processorDestroy(nullptr);
    PortList::snapshot();
    halReady_ = halInit(&hal_) == tdi::hal::Done;
    stateDevice_ = std::make_shared<StateDevice>(*this);
    devices_.push_back(stateDevice_);
}

DeviceController::~DeviceController()
{
    if (commandGiven_) {
        if (running_) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            running_ = false;
            lastCommand_ = RunStop;
            halSuspend(hal_, true);
        }
        wakeup_.signal();
        finished_.wait(RoundMs);
        thread_.interrupt();
        if (thread_.joinable() && thread_.get_id() != boost::this_thread::get_id())
            thread_.join();
    }
    // The monitor reports into the state device: stop it before the devices go.
    usbMonitor_.stop();
    deleteGenericDevices();
    {
        std::lock_guard<std::mutex> lock(devicesMutex_);
        devices_.clear();
    }
    stateDevice_.reset();
    halStop(hal_);
    clientConnection_.disconnect();
}

DeviceController::DevicePtr DeviceController::findDevice(int id)
{
    const int wanted = id & 0xFFFF;
    std::lock_guard<std::mutex> lock(devicesMutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const DevicePtr& d) { return d->getId() == wanted; });
    return it == devices_.end() ? nullptr : *it;
}

std::size_t DeviceController::deviceCount()
{
    std::lock_guard<std::mutex> lock(devicesMutex_);
    return devices_.size();
}

void DeviceController::connectClient(const Receiver& slot)
{
    clientConnection_ = signal_.connect(slot);
    clientConnected_ = true;
}

tdi::UInt32 DeviceController::addDevice(const AddDeviceRequest& request)
{
    if (!isCreatableKind(request.kind))
        return result::NotSupported;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(devicesMutex_);
        int next = 0;
        for (const auto& device : devices_)
            if (device->getKind() == GenericDeviceKind)
                next = std::max(next, device->getId() + 1);
        id = std::max(request.id == -1 ? 0 : request.id, next);
        if (id > 0xFFFE)
            return result::NotSupported; // 0xFFFF is the state device's
        devices_.push_back(std::make_shared<GenericDevice>(*this, id));
    }
    DeviceAddedRecord added;
    added.id = id & 0xFFFF;
    added.kind = request.kind;
    added.cookie = request.cookie;
    postMessage(*stateDevice_, &added.header, MsgDeviceAdded, sizeof(DeviceAddedRecord), &added);
    return result::Done;
}

void DeviceController::removeDevice(const IDevice& device)
{
    DevicePtr removed; // released outside the lock
    std::lock_guard<std::mutex> lock(devicesMutex_);
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const DevicePtr& d) { return d.get() == &device; });
    if (it == devices_.end() || *it == stateDevice_)
        return;
    removed = std::move(*it);
    devices_.erase(it);
}

tdi::UInt32 DeviceController::setReadInterval(unsigned microseconds)
{
    if (!halReady_)
        return result::NoDevice;
    return halSetReadInterval(hal_, microseconds) == tdi::hal::Done ? result::Done : result::NoDevice;
}

tdi::UInt32 DeviceController::runCommand(int value)
{
    auto postState = [this](int state) {
        StateRecord record;
        record.state = state;
        postMessage(*stateDevice_, &record.header, MsgState, sizeof(StateRecord), &record);
    };
    // One command at a time, from whichever threads they come. The worker
    // never takes this lock, so Start may wait here for an earlier worker.
    std::lock_guard<std::recursive_mutex> command(commandMutex_);
    switch (value) {
    case RunStart:
        if (!running_) {
            commandGiven_ = true;
            // A worker told to stop may still be in its last round (a Reset's
            // pause among them) and deleting its devices: it must see itself
            // stopped and end before the next one starts.
            join();
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                running_ = true;
                changed = lastCommand_.exchange(RunStart) != RunStart;
            }
            if (changed)
                postState(RunStart);
            // Given from inside the worker's own round (a message receiver),
            // the worker just carries on.
            if (!onWorkerThread())
                start();
        }
        break;
    case RunStop:
        if (running_) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            running_ = false;
            lastCommand_ = RunStop;
            halSuspend(hal_, true);
        }
        wakeup_.signal();
        break;
    case RunPause:
        if (running_ && lastCommand_ != RunPause) {
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                lastCommand_ = RunPause;
                halSuspend(hal_, true);
            }
            postState(RunPause);
        }
        break;
    case RunResume:
        if (running_ && lastCommand_ != RunResume) {
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                lastCommand_ = RunResume;
                halSuspend(hal_, false);
            }
            postState(RunResume);
            portsChanged_ = true;
        }
        break;
    case RunReset: {
        commandGiven_ = true;
        std::lock_guard<std::mutex> lock(stateMutex_);
        lastCommand_ = RunReset;
        ++resetsGiven_;
        wakeup_.signal();
        break;
    }
    default:
        break;
    }
    return result::Done;
}

double DeviceController::messageTime()
{
    using namespace boost::posix_time;
    static const ptime epoch(boost::gregorian::date(1980, 1, 1));
    const time_duration since = microsec_clock::local_time() - epoch;
    return static_cast<double>(since.total_microseconds()) / 1e6;
}

void DeviceController::stamp(MessageHeader& header, tdi::UInt32 size, int deviceId)
{
    header.size = static_cast<std::int32_t>(size);
    header.time = messageTime();
    if (header.deviceId == 0)
        header.deviceId = static_cast<std::uint16_t>(deviceId);
}

void DeviceController::postMessage(CommonDevice& device, MessageHeader* record, tdi::UInt32 msgType,
                                   tdi::UInt32 size, const void* value)
{
    const int last = lastCommand_;
    if (last == RunStop || last == RunReset)
        return;
    if (clientConnected_) {
        if (record)
            stamp(*record, size, device.getId());
        signal_(device.getId(), static_cast<int>(msgType), size, static_cast<const char*>(value));
    }
    // A reply leaves the worker nothing to do (the receiver's next command
    // is written on its own thread); waking it for each would cost a round
    // and a processor tick per reply. Other messages may be answered with
    // requests that the next round carries out, so that round comes at once.
    if (msgType != MsgReply)
        wakeup_.signal();
}

bool DeviceController::onUsbChange(UsbDeviceType, UsbDeviceStatus, std::vector<int>& ports)
{
    // A port whose line was lost and that is here again is a new port:
    // it leaves the list once, so clients open it afresh.
    std::vector<int> without;
    {
        std::lock_guard<std::mutex> lock(lostPortsMutex_);
        std::copy_if(ports.begin(), ports.end(), std::back_inserter(without),
                     [this](int n) { return lostPorts_.count(n) == 0; });
        lostPorts_.clear();
    }
    if (without.size() != ports.size())
        publishPorts(without);
    publishPorts(ports);
    portsChanged_ = true;
    return !ports.empty();
}

void DeviceController::publishPorts(const std::vector<int>& ports)
{
    if (!stateDevice_)
        return;
    PortListRecord record;
    record.header.deviceId = StateDeviceId;
    for (int n : ports)
        record.ports.push_back({portNameOf(n), n});
    PortList::replace(record.ports);
    const int last = lastCommand_;
    if (last != RunStop && last != RunReset) {
        if (clientConnected_) {
            stamp(record.header, sizeof(PortListRecord), StateDeviceId);
            signal_(StateDeviceId, MsgPortList, sizeof(PortListRecord), reinterpret_cast<const char*>(&record));
        }
        wakeup_.signal();
    }
}

void DeviceController::portLost(int number)
{
    {
        std::lock_guard<std::mutex> lock(lostPortsMutex_);
        lostPorts_.insert(number);
    }
    usbMonitor_.recheck();
}

void DeviceController::deleteGenericDevices()
{
    std::vector<DevicePtr> removed;
    {
        std::lock_guard<std::mutex> lock(devicesMutex_);
        auto generic = std::stable_partition(devices_.begin(), devices_.end(),
                                             [](const DevicePtr& d) { return d->getKind() != GenericDeviceKind; });
        removed.assign(std::make_move_iterator(generic), std::make_move_iterator(devices_.end()));
        devices_.erase(generic, devices_.end());
    }
    // Destroyed here, outside the lock: closing a channel takes the Hal's time.
    removed.clear();
}

void DeviceController::carryOutReset()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (lastCommand_ != RunReset)
            return; // another command came first
        halSuspend(hal_, true);
    }
    std::this_thread::sleep_for(ResetPause);
    unsigned covered = 0; // the Resets this deletion carries out
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        covered = resetsGiven_;
    }
    deleteGenericDevices();
    portsChanged_ = true;
    // A command given during the pause stands: the Reset's end undoes no
    // Stop, Pause or Resume, and the line stays suspended if that command
    // suspended it. Only a Reset still pending ends in state 0, and only if
    // no other Reset came after the devices were deleted (that one is carried
    // out on the next round).
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        int pending = RunReset;
        done = running_ && resetsGiven_ == covered && lastCommand_.compare_exchange_strong(pending, RunNone);
        const int last = lastCommand_;
        halSuspend(hal_, last == RunStop || last == RunPause || last == RunReset);
    }
    if (done) {
        StateRecord record;
        record.state = RunNone;
        postMessage(*stateDevice_, &record.header, MsgState, sizeof(StateRecord), &record);
    }
}

void DeviceController::ThreadFunction()
{
    usbMonitor_.start([this](UsbDeviceType type, UsbDeviceStatus status, std::vector<int>& ports) {
        return onUsbChange(type, status, ports);
    });
    if (halReady_ && halStart(hal_) != tdi::hal::Done)
        std::cerr << "Failed to open Hal device" << std::endl;

    while (running_) {
        wakeup_.wait(RoundMs);
        boost::this_thread::interruption_point();
        if (!running_)
            break;
        const bool portsChanged = portsChanged_.exchange(false);
        const int last = lastCommand_;
        if (last == RunPause)
            continue;
        if (last == RunReset) {
            carryOutReset();
            continue;
        }
        std::vector<DevicePtr> snapshot;
        {
            std::lock_guard<std::mutex> lock(devicesMutex_);
            snapshot = devices_;
        }
        for (const auto& device : snapshot) {
            if (!running_)
                break;
            device->update();
            if (portsChanged)
                device->onPortsChanged();
        }
    }
    deleteGenericDevices();
    wakeup_.signal();
}

} // namespace console
