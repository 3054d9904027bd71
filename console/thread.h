#pragma once

#include "wakeupevent.h"

#include <boost/thread/thread.hpp>

#include <string>

namespace console {

// A named worker thread whose body is supplied by the subclass. The finished
// event is signalled when the body returns.
class Thread {
public:
    explicit Thread(std::string name);
    virtual ~Thread();

    // Creates the worker thread (throws boost::thread_resource_error when the
    // system refuses one). A previous run is joined first: its body must be
    // about to return.
    void start();
    const std::string& name() const { return name_; }

protected:
    virtual void ThreadFunction() = 0;

    // Waits for the worker thread to end, unless there is none or this is it.
    void join();
    bool onWorkerThread() const { return thread_.get_id() == boost::this_thread::get_id(); }

    boost::thread thread_;
    WakeupEvent finished_;

private:
    void entry();

    std::string name_;
};

} // namespace console
