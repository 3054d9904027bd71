/*
 * Hands out opaque handles for reply processors and routes calls to them by handle.
 * processorCreate() registers a processor; calls that use it look it up under the registry lock,
 * release that lock and then work under the processor's own lock. Tick and push are queued to the
 * processor thread and return at once, while set property, process and reset run on the caller's
 * thread and do not wait for queued work. The shared pointer taken at lookup keeps a processor
 * alive until the call ends, even if its handle is destroyed meanwhile.
 */
#include "processorregistry.h"

#include "channels/iosthread.h"
#include "varen372kmxprocessor.h"
#include "varen386pbuprocessor.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Processor::IDataProcessor;

// A processor and the lock that keeps its calls apart: work on the
// processor thread and the calls made on their callers' threads.
struct Guarded {
    explicit Guarded(std::shared_ptr<IDataProcessor> p) : processor(std::move(p)) {}
    const std::shared_ptr<IDataProcessor> processor;
    // Not recursive, and held while process() runs the callback: a callback must not call
    // processorProcess(), processorReset() or processorSetProperty() on its own handle. Pushing
    // from there only queues and takes no such lock.
    std::mutex mutex;
};
using ProcessorPtr = std::shared_ptr<Guarded>;

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<IDataProcessor*, ProcessorPtr>> entries;

    // The shared owner of the processor with this handle, or null.
    ProcessorPtr find(void* handle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The handle is only compared, not dereferenced, so an unknown or null one simply gives
        // null.
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [handle](const auto& e) { return e.first == handle; });
        return it == entries.end() ? nullptr : it->second;
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

boost::asio::io_context& processorContext()
{
    return tdi::IosThread::processorThread().service().ioService();
}

// Runs one work item on the processor thread; a failing item must not take
// the thread (and with it every other processor) down.
template <typename Work>
void postWork(Work work)
{
    boost::asio::post(processorContext(), [work = std::move(work)]() mutable {
        try {
            work();
        } catch (const std::exception& e) {
            std::cout << "Processor work item failed: " << e.what() << std::endl;
        } catch (...) {
            std::cout << "Processor work item failed" << std::endl;
        }
    });
}

} // namespace

unsigned processorCreate(int type, void** handle, Processor::Callback callback)
{
    if (type != Processor::Type372KMX && type != Processor::Type386PBU)
        return Processor::UnknownType;
    if (handle == nullptr)
        return Processor::NoSuchHandle; // nowhere to store the handle: nothing is created
    std::shared_ptr<IDataProcessor> made;
    if (type == Processor::Type372KMX)
        made = std::make_shared<Processor::Varen372KMXProcessor>(std::move(callback));
    else
        made = std::make_shared<Processor::Varen386PBUProcessor>(std::move(callback));
    // Read before made is moved into the entry, which leaves it null.
    IDataProcessor* const key = made.get();
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.entries.emplace_back(key, std::make_shared<Guarded>(std::move(made)));
    }
    *handle = key;
    return Processor::Done;
}

// Returns without waiting for queued work: items already posted share ownership of the processor
// and still run, callback included. Whatever the callback uses must outlive them; processorDrain()
// waits for them.
unsigned processorDestroy(void* handle)
{
    ProcessorPtr released; // dropped outside the lock
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = std::find_if(r.entries.begin(), r.entries.end(),
                                     [handle](const auto& e) { return e.first == handle; });
        if (it == r.entries.end())
            return Processor::NoSuchHandle;
        released = std::move(it->second);
        r.entries.erase(it);
    }
    return Processor::Done;
}

unsigned processorSetProperty(void* handle, unsigned size, void* value)
{
    const ProcessorPtr entry = registry().find(handle);
    if (!entry)
        return Processor::NoSuchHandle;
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->processor->setProperty(size, value);
}

unsigned processorTick(void* handle)
{
    ProcessorPtr entry = registry().find(handle);
    if (!entry)
        return Processor::NoSuchHandle;
    postWork([entry = std::move(entry)] {
        std::lock_guard<std::mutex> lock(entry->mutex);
        entry->processor->tick();
    });
    return Processor::Done;
}

unsigned processorPush(void* handle, const char* data, unsigned length, int argument)
{
    ProcessorPtr entry = registry().find(handle);
    if (!entry)
        return Processor::NoSuchHandle;
    // Only the pointer is captured, not the bytes: the caller must keep data valid and unchanged
    // until the item has run. Done means queued; the result of process() is dropped.
    postWork([entry = std::move(entry), data, length, argument] {
        std::lock_guard<std::mutex> lock(entry->mutex);
        entry->processor->process(data, length, argument);
    });
    return Processor::Done;
}

unsigned processorProcess(void* handle, const char* data, unsigned length, int argument)
{
    const ProcessorPtr entry = registry().find(handle);
    if (!entry)
        return Processor::NoSuchHandle;
    std::lock_guard<std::mutex> lock(entry->mutex);
    return entry->processor->process(data, length, argument);
}

// Takes effect ahead of queued pushes: with two still waiting, both reach the processor after the
// reset. Drain first to have their bytes dropped as well.
unsigned processorReset(void* handle)
{
    const ProcessorPtr entry = registry().find(handle);
    if (!entry)
        return Processor::NoSuchHandle;
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->processor->reset();
    return Processor::Done;
}

void processorDrain()
{
    boost::asio::io_context& context = processorContext();
    // Waiting from inside a work item would wait for itself: return at once.
    if (context.get_executor().running_in_this_thread())
        return;
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    // Queued behind the work posted so far, so once this marker runs, that work is over. Work
    // posted later is not waited for, and the processor thread must be running or the wait does
    // not end.
    boost::asio::post(context, [&done] { done.set_value(); });
    ran.wait();
}
