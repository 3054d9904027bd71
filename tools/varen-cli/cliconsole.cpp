#include "cliconsole.h"

#include "console/consoleapi.h"
#include "channels/portproblem.h"
#include "processor/abstractdataprocessor.h"
#include "processor/replygrammar.h"

#include <algorithm>
#include <cstring>

namespace varencli {

namespace {

constexpr auto OpenAttemptsTime = std::chrono::seconds(3); // the console's retries of a port in use

} // namespace

CliConsole::CliConsole(Model model) : model_(model)
{
    hub_->subscribe(state_);
}

CliConsole::~CliConsole()
{
    int device = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device = device_;
    }
    if (device >= 0) {
        std::int32_t any = 1;
        consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropRemoveDevice, sizeof any, &any);
    }
    hub_->unsubscribe(state_.get());
}

void CliConsole::State::receive(int device, int type, unsigned size, const char* value)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == console::MsgPortList && size == sizeof(console::PortListRecord)) {
            ports_ = reinterpret_cast<const console::PortListRecord*>(value)->ports;
            ++portLists_;
        } else if (type == console::MsgDeviceAdded && size == sizeof(console::DeviceAddedRecord)) {
            device_ = reinterpret_cast<const console::DeviceAddedRecord*>(value)->id;
        } else if (type == console::MsgPortState && size == sizeof(console::PortStateRecord) && device == device_) {
            const auto* r = reinterpret_cast<const console::PortStateRecord*>(value);
            ++portStates_;
            if (!lost_ && portOpen_ && r->open == 0) {
                lost_ = true;
                listsAtLoss_ = portLists_;
            }
            portOpen_ = r->open != 0;
            problem_ = r->problem;
            holder_ = r->holder;
        } else if (type == console::MsgReply && size == sizeof(console::ReplyRecord) && device == device_) {
            const auto* r = reinterpret_cast<const console::ReplyRecord*>(value);
            if (r->header.kind == console::ReplyResultLine) {
                pendingResult_ = std::strcmp(r->data, "COMMAND SUCCESSFUL") == 0;
                pendingOtherFamily_ = std::strcmp(r->data, Processor::AbstractDataProcessor::OtherFamilyKeyword) == 0;
                pendingResultLine_.assign(r->data, r->length);
                return;
            }
            if (r->header.kind != console::ReplyDataLine || !pendingResult_)
                return;
            if (pendingOtherFamily_) {
                otherFamilyPrompt_.assign(r->data, r->length);
                pendingResult_.reset();
                pendingOtherFamily_ = false;
                changed_.notify_all();
                return;
            }
            Reply reply;
            reply.success = *pendingResult_;
            reply.result = pendingResultLine_;
            reply.data.assign(r->data, r->length);
            reply.echo.assign(r->echo ? r->echo : "", r->echoLength);
            pendingResult_.reset();
            replies_.push_back(std::move(reply));
        } else {
            return;
        }
    }
    changed_.notify_all();
}

std::optional<console::PortEntries> CliConsole::ports(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return ports_.has_value(); }))
        return std::nullopt;
    return ports_;
}

CliConsole::OpenResult CliConsole::open(const std::string& portName, int baudRate,
                                        std::chrono::milliseconds timeout)
{
    OpenResult result;
    const auto listed = ports(timeout);
    if (!listed)
        return result;
    if (std::none_of(listed->begin(), listed->end(), [&](const console::PortEntry& e) { return e.name == portName; })) {
        result.outcome = OpenResult::NotAPort;
        return result;
    }
    // One port for the length of a command: no need to follow the ports
    // that come and go (a line that goes away is told by the line itself).
    // The monitor's end (an inotify instance released, which waits on the
    // kernel for 10 to 20 ms) then goes on beside the command, not after it.
    if (!followPorts_) {
        std::int32_t off = 0;
        consoleSetProperty(console::StateDeviceId, console::PropWatchPorts, sizeof off, &off);
    }
    hub_->addDevice(state_, model_ == Model::Kmx372 ? 4 : 3);
    unsigned statesBefore = 0;
    int device = -1;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return device_ >= 0; }))
            return result;
        device = device_;
        statesBefore = portStates_;
    }
    const tdi::UInt32 rc = requestOpen(device, portName, baudRate);
    if (rc == console::result::Done) {
        reportOtherFamily(device);
        result.outcome = OpenResult::Done;
        return result;
    }
    if (rc == console::result::BadValue) {
        result.outcome = OpenResult::NotAPort;
        return result;
    }
    // The console tries a port in use a few times before it gives up and
    // says why.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout + OpenAttemptsTime,
                           [&] { return portStates_ != statesBefore && (portOpen_ || problem_ != 0); }))
        return result;
    if (portOpen_) {
        lock.unlock();
        reportOtherFamily(device);
        result.outcome = OpenResult::Done;
    } else if (problem_ == tdi::PortProblem::InUse) {
        result.outcome = OpenResult::InUse;
        result.holder = holder_;
    } else {
        result.outcome = OpenResult::Refused;
        result.reason = problem_ == tdi::PortProblem::PermissionDenied ? "this user may not open it"
                                                                        : "there is no device behind it";
    }
    return result;
}

std::optional<CliConsole::Reply> CliConsole::command(const std::string& line, std::chrono::milliseconds timeout)
{
    int device = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.clear();
        state_->otherFamilyPrompt_.clear();
        device = device_;
    }
    std::string text = line;
    consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropCommand, sizeof text, &text);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A stop flag is looked at this often (a signal handler cannot wake the wait).
    constexpr auto StopCheck = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        while (!replies_.empty()) {
            Reply reply = std::move(replies_.front());
            replies_.pop_front();
            // A reply to an earlier line (one that came late) is not this
            // one's; text before the echo on its line (a prompt left over,
            // noise) does not make it another's.
            if (Processor::ReplyGrammar::answers(reply.echo, line))
                return reply;
        }
        if (state_->lost_ || !state_->otherFamilyPrompt_.empty() || (stop_ && stop_->load()))
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        changed_.wait_until(lock, stop_ ? std::min(deadline, now + StopCheck) : deadline);
    }
}

tdi::UInt32 CliConsole::requestOpen(int device, const std::string& portName, int baudRate)
{
    console::PortConfiguration config;
    config.baudRate = baudRate;
    config.processorType = model_ == Model::Kmx372 ? 0 : 1;
    config.portName = portName;
    return consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropOpenPort, sizeof config, &config);
}

bool CliConsole::reopen(const std::string& portName, int baudRate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    constexpr auto StopCheck = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for done, or the deadline, or the stop flag; whether done holds.
    const auto waitFor = [&](const auto& done) {
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (stop_ && stop_->load()))
                return false;
            changed_.wait_until(lock, stop_ ? std::min(deadline, now + StopCheck) : deadline);
        }
        return true;
    };
    const auto listed = [&] {
        return ports_ && std::any_of(ports_->begin(), ports_->end(),
                                     [&](const console::PortEntry& e) { return e.name == portName; });
    };
    while (state_->lost_) {
        // A list since the loss that names the port again.
        if (!waitFor([&] { return state_->portLists_ != state_->listsAtLoss_ && listed(); }))
            return false;
        state_->listsAtLoss_ = state_->portLists_; // should this try fail, the next list is waited for
        const int device = device_;
        const unsigned statesBefore = portStates_;
        lock.unlock();
        const tdi::UInt32 rc = requestOpen(device, portName, baudRate);
        lock.lock();
        if (rc == console::result::Done ||
            (waitFor([&] { return portStates_ != statesBefore && (portOpen_ || problem_ != 0); }) && portOpen_)) {
            state_->lost_ = false;
            portOpen_ = true;
            lock.unlock();
            reportOtherFamily(device);
            lock.lock();
        }
    }
    return true;
}

void CliConsole::reportOtherFamily(int device)
{
    // The processor then completes a reply with the other family's prompt
    // at once, in place of the time-out a module of the other family got.
    std::int32_t on = 1;
    consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropProcessor, sizeof on, &on);
}

std::string CliConsole::otherFamilyPrompt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->otherFamilyPrompt_;
}

bool CliConsole::portLost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->lost_;
}

} // namespace varencli
