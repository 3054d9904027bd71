#pragma once

// The process's one connection to the console: started while any user
// holds it, stopped when the last one goes. Each user (a CliConsole, one
// module on one port) receives the console's port lists and the messages of
// its own device; a device added by a user is matched to it by the request's
// cookie, so several users can add devices at once.

#include "console/consoleapi.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace varencli {

class ConsoleHub {
public:
    struct Receiver {
        virtual ~Receiver() = default;
        virtual void receive(int device, int type, unsigned size, const char* value) = 0;
    };

    // The hub, started; the console stops when the last holder drops it.
    static std::shared_ptr<ConsoleHub> acquire();
    ~ConsoleHub();

    // Adds a device of kind for receiver; its MsgDeviceAdded and every later
    // message of that device go to receiver. Port lists go to every receiver
    // that has subscribed.
    void addDevice(const std::shared_ptr<Receiver>& receiver, int kind);
    void subscribe(const std::shared_ptr<Receiver>& receiver);
    void unsubscribe(const Receiver* receiver);

private:
    ConsoleHub();
    void route(int device, int type, unsigned size, const char* value);

    std::mutex mutex_;
    std::vector<std::weak_ptr<Receiver>> receivers_;
    std::map<int, std::weak_ptr<Receiver>> devices_;
    std::map<const void*, std::weak_ptr<Receiver>> adding_;
    std::unique_ptr<console::PortListRecord> lastPorts_; // replayed to a late subscriber
};

} // namespace varencli
