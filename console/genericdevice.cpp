#include "genericdevice.h"

#include "devicecontroller.h"
#include "portlist.h"

#include "processor/abstractdataprocessor.h"
#include "processor/processorregistry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace console {

namespace {
std::int64_t nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
} // namespace

GenericDevice::GenericDevice(DeviceController& controller, int id)
    : CommonDevice(controller, id, GenericDeviceKind, 1)
{
}

GenericDevice::~GenericDevice()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (port_ && port_->channel)
        halClose(controller_.hal(), &port_->channel);
    port_.reset();
    destroyProcessor();
}

bool GenericDevice::isOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return port_ && port_->channel;
}

int GenericDevice::setProperty(tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    if (!value)
        return static_cast<int>(result::BadValue);
    if (id == PropRemoveDevice) {
        remove();
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (removed_)
        return static_cast<int>(result::NoDevice);
    switch (id) {
    case PropOpenPort: {
        if (size != sizeof(PortConfiguration))
            return 0;
        const int rc = openPort(*static_cast<const PortConfiguration*>(value));
        // The next round reports the outcome, which the module waits for
        // before it sends its probe: that round comes at once.
        controller_.wake();
        return rc;
    }
    case PropPortName: {
        pending_ = Reopen;
        if (size == sizeof(std::string) && port_) {
            const auto& name = *static_cast<const std::string*>(value);
            if (name == port_->portName) {
                pending_ = NoAction;
                return 0;
            }
            if (PortList::contains(name)) {
                port_->portName = name;
                return 0;
            }
            // Refused: the open port and its name stay as they are.
            pending_ = NoAction;
            return static_cast<int>(result::BadValue);
        }
        return 0;
    }
    case PropClosePort:
        pending_ = Close;
        return 0;
    case PropBaudRate:
        if (size == sizeof(std::int32_t) && port_) {
            port_->baudRate = *static_cast<const std::int32_t*>(value);
            pending_ = ApplyBaudRate;
        } else {
            pending_ = NoAction;
        }
        return 0;
    case PropProcessor:
        if (void* p = processor_.load())
            processorSetProperty(p, size, value);
        return 0;
    case PropCommand:
        if (size == sizeof(std::string) && port_ && port_->channel) {
            const auto& command = *static_cast<const std::string*>(value);
            halWrite(controller_.hal(), port_->channel, command.data(), command.size());
        }
        return 0;
    default:
        return static_cast<int>(result::NotSupported);
    }
}

int GenericDevice::getProperty(tdi::UInt32, tdi::UInt32, void* value)
{
    return value ? 0 : static_cast<int>(result::BadValue);
}

int GenericDevice::openPort(const PortConfiguration& config)
{
    const int number = PortList::lookup(config.portName);
    if (number == -1)
        return static_cast<int>(result::BadValue);

    closePort();

    if (!processor_.load() || config.processorType != processorType_) {
        destroyProcessor();
        void* handle = nullptr;
        auto callback = [this](void* processor, Processor::EProcessorDecodedType type, void* data, unsigned length) {
            onProcessorData(processor, type, length, static_cast<const char*>(data));
        };
        if (processorCreate(config.processorType, &handle, callback) != Processor::Done) {
            processorType_ = Processor::TypeNone;
            return static_cast<int>(result::ProcessorFailed);
        }
        processor_ = handle;
        processorType_ = config.processorType;
    }

    if (!port_)
        port_ = std::make_unique<PortRecord>();
    port_->baudRate = config.baudRate;
    port_->characterSize = config.characterSize;
    port_->parity = config.parity;
    port_->stopBits = config.stopBits;
    port_->flowControl = config.flowControl;
    port_->processorType = config.processorType;
    port_->portName = config.portName;
    port_->portNumber = number;

    attemptsLeft_ = OpenAttempts;
    return attemptOpen() == tdi::hal::Done ? 0 : static_cast<int>(result::NoDevice);
}

tdi::UInt32 GenericDevice::attemptOpen()
{
    --attemptsLeft_;
    Channel* channel = nullptr;
    tdi::PortProblem problem;
    const std::string channelName = portNameOf(port_->portNumber);
    const tdi::UInt32 rc = halOpen(
        controller_.hal(), channelName.c_str(), port_->baudRate, static_cast<unsigned>(port_->portNumber), 0, 0,
        [this](unsigned, const std::vector<unsigned char>& buffer, unsigned count) { onReceive(buffer, count); },
        tdi::SentHandler(), // nothing to report: a write needs no completion here
        [this](const boost::system::error_code&) {
            // End of file, hang-up or a failed read or write: the line is
            // gone. The next round closes it (not here, on the I/O thread).
            lineLost_ = true;
            controller_.wake();
        },
        &channel, &problem);
    if (rc == tdi::hal::Done) {
        port_->channel = channel;
        problem_ = tdi::PortProblem();
    }
    if (rc == tdi::hal::AccessDenied && attemptsLeft_ > 0) {
        nextAttempt_ = std::chrono::steady_clock::now() + OpenRetryInterval;
    } else {
        attemptsLeft_ = 0;
        if (rc != tdi::hal::Done) {
            // Reported even when the state looks as before (an open of the
            // same port that failed again): the module waits for the outcome.
            problem_ = problem;
            problemUnreported_ = true;
        }
    }
    return rc;
}

void GenericDevice::remove()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (removed_)
            return;
        removed_ = true;
        closePort();
        destroyProcessor();
    }
    controller_.removeDevice(*this);
}

int GenericDevice::closePort()
{
    pending_ = NoAction;
    attemptsLeft_ = 0;
    problem_ = tdi::PortProblem();
    problemUnreported_ = false;
    if (port_) {
        if (port_->channel)
            halClose(controller_.hal(), &port_->channel);
        port_->channel = nullptr;
        port_->portName.clear();
    }
    lineLost_ = false; // a closed channel reports nothing more
    resetProcessor();
    return 0;
}

int GenericDevice::closeLostLine()
{
    if (!lineLost_.exchange(false) || !port_ || !port_->channel)
        return -1;
    halClose(controller_.hal(), &port_->channel);
    port_->channel = nullptr;
    resetProcessor();
    return port_->portNumber;
}

void GenericDevice::resetProcessor()
{
    // After the bytes the closed channel delivered (a closed channel calls
    // back no more), before any of the next one: a reply cut short by the
    // close is not completed by the bytes of the next line.
    if (void* p = processor_.load())
        processorReset(p);
}

void GenericDevice::destroyProcessor()
{
    if (void* p = processor_.exchange(nullptr)) {
        processorDestroy(p);
        // Work already queued on the processor thread still runs: let it
        // finish before the processor or this device can go away. (The
        // channel is closed by now, so no receive is framing a reply.)
        processorDrain();
    }
    processorType_ = Processor::TypeNone;
}

void GenericDevice::onReceive(const std::vector<unsigned char>& buffer, unsigned count)
{
    if (count == 0 || count > MaxBlock || count > buffer.size())
        return;
    // Framed here, on the Hal's I/O thread, while the channel's buffer holds
    // the bytes: a completed reply goes out without another thread's wake.
    if (void* p = processor_.load())
        processorProcess(p, reinterpret_cast<const char*>(buffer.data()), count, argument_);
    if (port_)
        port_->lastReceive = nowNs();
    touch();
}

void GenericDevice::onProcessorData(void* processor, Processor::EProcessorDecodedType type, unsigned length,
                                    const char* data)
{
    ReplyRecord* record = nullptr;
    if (type == Processor::ResultLine) {
        record = &resultRecord_;
        record->header.kind = ReplyResultLine;
        record->binary = 0;
        record->length = static_cast<std::uint16_t>(data ? std::strlen(data) : 0);
    } else if (type == Processor::DataLine) {
        record = &dataRecord_;
        record->header.kind = ReplyDataLine;
        record->binary = 1;
        // The processor fails a reply whose data line would not fit (and
        // sends it with an empty one), so nothing is cut here.
        static_assert(Processor::AbstractDataProcessor::MaxDataLine <=
                      std::numeric_limits<decltype(ReplyRecord::length)>::max());
        record->length = static_cast<std::uint16_t>(length);
        // The module checks the echo against the command it sent. Our own
        // processors are the registry's, all of them AbstractDataProcessors.
        std::string_view echo;
        if (processor && processor == processor_.load())
            echo = static_cast<const Processor::AbstractDataProcessor*>(processor)->echoLine();
        record->echo = echo.data();
        record->echoLength = static_cast<std::uint16_t>(std::min<std::size_t>(echo.size(), 0xFFFF));
    } else {
        return;
    }
    if (removed_)
        return;
    record->header.deviceId = static_cast<std::uint16_t>(getId());
    record->data = data;
    postMessage(&record->header, MsgReply, sizeof(ReplyRecord), record);
}

int GenericDevice::update()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (removed_)
        return 0;
    const int lostPort = closeLostLine();
    // While a port in use is retried the state stays unreported: the
    // module learns the outcome, as it would of a single open.
    if (pending_ == NoAction && attemptsLeft_ == 0) {
        const bool open = isOpen();
        const std::string name = port_ ? port_->portName : std::string();
        if (open != reportedOpen_ || name != reportedName_ || problemUnreported_) {
            reportedOpen_ = open;
            reportedName_ = name;
            problemUnreported_ = false;
            portStateRecord_.open = open ? 1 : 0;
            portStateRecord_.portName = name;
            portStateRecord_.problem = open ? tdi::PortProblem::None : problem_.kind();
            portStateRecord_.holder = open ? std::string() : problem_.holder();
            portStateRecord_.header.deviceId = static_cast<std::uint16_t>(getId());
            postMessage(&portStateRecord_.header, MsgPortState, sizeof(PortStateRecord), &portStateRecord_);
        }
    }
    if (lostPort > 0)
        controller_.portLost(lostPort); // after the closed port was reported
    if (!port_)
        return 0;
    switch (pending_.load()) {
    case ApplyBaudRate:
        if (port_->channel)
            halSetBaudRate(controller_.hal(), port_->channel, port_->baudRate);
        pending_ = NoAction;
        break;
    case Reopen: {
        PortConfiguration config;
        config.baudRate = port_->baudRate;
        config.characterSize = port_->characterSize;
        config.parity = port_->parity;
        config.stopBits = port_->stopBits;
        config.flowControl = port_->flowControl;
        config.processorType = port_->processorType;
        config.portName = port_->portName;
        openPort(config);
        break;
    }
    case Close:
        closePort();
        break;
    default:
        if (attemptsLeft_ > 0 && std::chrono::steady_clock::now() >= nextAttempt_)
            attemptOpen();
        break;
    }
    if (void* p = processor_.load())
        processorTick(p);
    return 0;
}

void GenericDevice::onPortsChanged()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!removed_ && port_ && (port_->channel || attemptsLeft_ > 0) && !PortList::contains(port_->portName))
        closePort();
}

} // namespace console
