/*
 * Wraps an io_context whose run loop waits for work while a guard is held; workMutex_ serialises
 * changes to that guard.
 */
#include "ioservice.h"

namespace tdi {

IoService::IoService()
    : strand_(boost::asio::make_strand(io_.get_executor())),
      work_(std::make_shared<WorkGuard>(io_.get_executor()))
{
}

IoService::~IoService() = default;

std::size_t IoService::run() { return io_.run(); }

void IoService::releaseWork()
{
    std::lock_guard<std::mutex> lock(workMutex_);
    work_.reset();
    // Without this, run() after a stop would return at once.
    io_.restart();
}

void IoService::holdWork()
{
    std::lock_guard<std::mutex> lock(workMutex_);
    if (!work_)
        work_ = std::make_shared<WorkGuard>(io_.get_executor());
}

void IoService::stop()
{
    std::lock_guard<std::mutex> lock(workMutex_);
    if (io_.stopped())
        return;
    work_.reset();
    // Dropping the guard alone would leave run() waiting on outstanding reads.
    io_.stop();
}

} // namespace tdi
