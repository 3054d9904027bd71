/*
 * Runs the subclass's body on a boost thread and signals finished_ once it has returned or one of
 * the handled exceptions has ended it.
 */
#include "thread.h"

#include <iostream>

namespace console {

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() = default;

void Thread::start()
{
    join();
    thread_ = boost::thread([this] { entry(); });
}

void Thread::join()
{
    // A thread cannot wait for its own end, so a call from the worker returns at once.
    if (thread_.joinable() && !onWorkerThread())
        thread_.join();
}

void Thread::entry()
{
    try {
        ThreadFunction();
    } catch (const boost::thread_interrupted&) {
        std::cout << boost::this_thread::get_id() << " Thread is stopped in ThreadFunction " << std::endl;
    } catch (const boost::thread_resource_error&) {
        std::cout << boost::this_thread::get_id() << " boost thread_resource_error" << std::endl;
    } catch (const std::exception&) {
        // Any other failure ends the thread silently.
    }
    finished_.signal();
}

} // namespace console
