#pragma once

// The console as this program uses it: one generic device on one port, a
// command line written and its reply waited for on the caller's thread.
// Several may live at once (one a module), sharing the process's console.
// The console's messages arrive on its own threads; the receiver only
// copies them in under the mutex and wakes the waiter.

#include "consolehub.h"
#include "console/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varencli {

class CliConsole {
public:
    enum class Model { Kmx372, Pbu386 };

    struct OpenResult {
        enum Outcome { Done, NotAPort, InUse, Refused, NoAnswer } outcome = NoAnswer;
        std::string holder; // InUse: the other program, "" when it cannot be told
        std::string reason; // Refused: why
    };

    struct Reply {
        bool success = false;
        std::string result; // the result line as sent ("COMMAND SUCCESSFUL")
        std::string data; // the data line as sent ("XX XX ...")
        std::string echo; // the module's echo of the command line
    };

    explicit CliConsole(Model model);
    ~CliConsole();
    CliConsole(const CliConsole&) = delete;
    CliConsole& operator=(const CliConsole&) = delete;

    // The port monitor's first list; nothing when none came in time.
    std::optional<console::PortEntries> ports(std::chrono::milliseconds timeout);
    OpenResult open(const std::string& portName, int baudRate, std::chrono::milliseconds timeout);
    // Writes the line (with its CR LF) and waits for the reply that echoes
    // it; nothing when none came in time, when the port went away (see
    // portLost), when the module is of the other family (see
    // otherFamilyPrompt) or when the stop flag was raised.
    std::optional<Reply> command(const std::string& line, std::chrono::milliseconds timeout);
    // The port was open and is no more: the console lost the line (the
    // device went away, or its end of the line closed).
    bool portLost() const;
    // After a loss: opens the port again once the console lists it again
    // (which it does only while it follows the ports: followPorts(true)
    // before open()), waiting up to timeout; whether it is open. The stop
    // flag ends the wait too.
    bool reopen(const std::string& portName, int baudRate, std::chrono::milliseconds timeout);
    // The other family's prompt ("Model386_DEM>") that the module ended its
    // reply to the last command with: it is not of the console's model
    // (which command() then tells at once, as nothing); empty otherwise.
    std::string otherFamilyPrompt() const;
    // A flag (set by a signal handler, say) that ends command()'s wait.
    void stopWhen(const std::atomic<bool>* flag) { stop_ = flag; }
    // Keep the console following the ports that come and go after open()
    // (a service that opens a port again when it returns); by default the
    // console stops watching once the port is open.
    void followPorts(bool follow) { followPorts_ = follow; }

private:
    // Asks the console to open the port on the device with the line's
    // settings; the console's result code.
    tdi::UInt32 requestOpen(int device, const std::string& portName, int baudRate);
    void reportOtherFamily(int device);

    // Shared with the receiver, which the console may still call while
    // this object goes.
    struct State : ConsoleHub::Receiver {
        void receive(int device, int type, unsigned size, const char* value) override;

        std::mutex mutex_;
    std::condition_variable changed_;
    int device_ = -1;
    std::optional<console::PortEntries> ports_;
    unsigned portLists_ = 0; // port lists received
    unsigned listsAtLoss_ = 0; // of them, those that came before the line was lost
    unsigned portStates_ = 0;
    bool portOpen_ = false;
    bool lost_ = false;
    std::uint8_t problem_ = 0;
    std::string holder_;
    std::optional<bool> pendingResult_;
    bool pendingOtherFamily_ = false;
    std::string otherFamilyPrompt_;
    std::string pendingResultLine_;
    std::deque<Reply> replies_;
    };

    Model model_;
    std::shared_ptr<ConsoleHub> hub_ = ConsoleHub::acquire();
    const std::atomic<bool>* stop_ = nullptr;
    bool followPorts_ = false;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex& mutex_ = state_->mutex_;
    std::condition_variable& changed_ = state_->changed_;
    int& device_ = state_->device_;
    std::optional<console::PortEntries>& ports_ = state_->ports_;
    unsigned& portStates_ = state_->portStates_;
    bool& portOpen_ = state_->portOpen_;
    std::uint8_t& problem_ = state_->problem_;
    std::string& holder_ = state_->holder_;
    std::deque<Reply>& replies_ = state_->replies_;
};

} // namespace varencli
