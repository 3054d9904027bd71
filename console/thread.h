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
    // system refuses one). A previous, finished run is joined first.
    void start();
    const std::string& name() const { return name_; }

protected:
    virtual void ThreadFunction() = 0;

    boost::thread thread_;
    WakeupEvent finished_;

private:
    void entry();

    std::string name_;
};

} // namespace console
