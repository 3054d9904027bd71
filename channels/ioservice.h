#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <memory>
#include <mutex>

namespace tdi {

// An Asio I/O service with a strand through which channels start their reads
// and writes, and a work guard that keeps the run loop alive while idle.
class IoService : public std::enable_shared_from_this<IoService> {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    IoService();
    virtual ~IoService();

    boost::asio::io_context& ioService() { return io_; }
    Strand& strand() { return strand_; }

    // Thread body: runs the service until it is stopped; the number of handlers run.
    std::size_t run();
    // Drops the work guard and clears the service's stopped state.
    void releaseWork();
    // Takes a work guard again (no-op while one is held).
    void holdWork();
    // If not already stopped: drops the work guard and stops the service.
    void stop();
    bool stopped() const { return io_.stopped(); }

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context io_;
    Strand strand_;
    std::mutex workMutex_;
    std::shared_ptr<WorkGuard> work_;
};

} // namespace tdi
