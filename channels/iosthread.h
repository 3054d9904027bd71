#pragma once

#include "ioservice.h"

#include <memory>
#include <thread>

namespace tdi {

// An I/O service and the thread that runs it: construction starts the
// thread, destruction stops the service and joins the thread.
class IosThread {
public:
    IosThread();
    virtual ~IosThread();
    IosThread(const IosThread&) = delete;
    IosThread& operator=(const IosThread&) = delete;

    IoService& service() { return *service_; }

    // The processor I/O thread: one per process, alive until exit.
    static IosThread& processorThread();

private:
    std::shared_ptr<IoService> service_;
    std::thread thread_;
};

} // namespace tdi
