// The registry functions and the processor I/O thread.

#include "recorder.h"

#include "channels/iosthread.h"
#include "processor/processorregistry.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace Processor;

namespace {

// The posted work borrows the local promise, which get() keeps in scope by blocking until the
// value is set. Call it from another thread than the processor's, or the work could never run.
std::thread::id processorThreadId()
{
    std::promise<std::thread::id> id;
    boost::asio::post(tdi::IosThread::processorThread().service().ioService(),
                      [&id] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
}

TEST(ProcessorRegistry, UnknownTypesCreateNothing)
{
    for (int type : {TypeNone, -1, 3, 1000}) {
        auto token = std::make_shared<int>(0);
        // The handle starts as a recognisable address rather than null, so that even a null
        // written by a refused create would be noticed.
        void* handle = &token;
        const unsigned r = processorCreate(type, &handle, [token](void*, EProcessorDecodedType, void*, unsigned) {});
        EXPECT_EQ(r, UnknownType) << type;
        EXPECT_EQ(handle, &token) << "handle written for type " << type;
        // The lambda and its copies made for the call are gone by now, so a count above 1 means
        // that a copy of the callback was stored.
        EXPECT_EQ(token.use_count(), 1) << "something kept the callback for type " << type;
    }
}

TEST(ProcessorRegistry, UnknownHandleIsRefusedByEveryFunction)
{
    void* live = nullptr;
    ASSERT_EQ(processorCreate(Type372KMX, &live, nullptr), Done);
    void* gone = nullptr;
    ASSERT_EQ(processorCreate(Type386PBU, &gone, nullptr), Done);
    // No processor may be created between here and the loop: a handle is an address, and a new
    // processor could be given this one again, making gone valid.
    ASSERT_EQ(processorDestroy(gone), Done);
    int stranger = 0;
    char byte = 'x';
    for (void* h : {static_cast<void*>(nullptr), gone, static_cast<void*>(&stranger)}) {
        EXPECT_EQ(processorDestroy(h), NoSuchHandle);
        EXPECT_EQ(processorSetProperty(h, 0, nullptr), NoSuchHandle);
        EXPECT_EQ(processorTick(h), NoSuchHandle);
        EXPECT_EQ(processorPush(h, &byte, 1, 0), NoSuchHandle);
    }
    // The refused calls must not have disturbed the processor that is still registered.
    EXPECT_EQ(processorSetProperty(live, 0, nullptr), Done);
    EXPECT_EQ(processorTick(live), Done);
    EXPECT_EQ(processorDestroy(live), Done);
    processorDrain();
}

TEST(ProcessorRegistry, NullHandlePointerCreatesNothing)
{
    auto token = std::make_shared<int>(0);
    EXPECT_EQ(processorCreate(Type372KMX, nullptr, [token](void*, EProcessorDecodedType, void*, unsigned) {}),
              NoSuchHandle);
    EXPECT_EQ(token.use_count(), 1);
}

// Pushed blocks are framed on the processor thread, in the order pushed,
// for each processor; the handle is the processor's address.
TEST(ProcessorRegistry, PushDeliversOnProcessorThreadInOrder)
{
    Recorder kmxRec, pbuRec;
    void* kmx = nullptr;
    void* pbu = nullptr;
    ASSERT_EQ(processorCreate(Type372KMX, &kmx, kmxRec.callback()), Done);
    ASSERT_EQ(processorCreate(Type386PBU, &pbu, pbuRec.callback()), Done);
    EXPECT_NE(kmx, pbu);

    // The bytes must stay put until the work has run.
    const std::string kmxBlocks[] = {"v 40 00 0001\r\nCOMMAND SUC", "CESSFUL\r\n01 \r", "Model372>",
                                     "COMMAND FAILED\r\n\r", "Model372>",
                                     "COMMAND SUCCESSFUL\r\n03 \rModel372>"};
    const std::string pbuBlocks[] = {"COMMAND FAILED\r\n\r", "Model386_DEM>", "COMMAND SUCCESSFUL\r\n0F \r",
                                     "diag_mf00>"};
    for (std::size_t i = 0; i < 6; ++i) {
        // The last argument runs from 0 to 5 here and stays 0 for the other processor; the
        // expected replies do not depend on it.
        ASSERT_EQ(processorPush(kmx, kmxBlocks[i].data(), unsigned(kmxBlocks[i].size()), int(i)), Done);
        // The second processor has only four blocks. Pushing them in turn with the first one's
        // puts work for both in the same queue, so a mix-up of their buffers would show.
        if (i < 4) {
            ASSERT_EQ(processorPush(pbu, pbuBlocks[i].data(), unsigned(pbuBlocks[i].size()), 0), Done);
        }
    }
    // Draining comes before take(), as the replies are only complete once the queued work has run.
    processorDrain();

    // The six blocks make three replies: blocks 0 to 2, blocks 3 and 4, and block 5 alone. The
    // four blocks of the other processor make two replies of two blocks each.
    std::vector<Emitted> expectKmx = reply("COMMAND SUCCESSFUL", "01 ");
    for (auto& e : reply("COMMAND FAILED", ""))
        expectKmx.push_back(e);
    for (auto& e : reply("COMMAND SUCCESSFUL", "03 "))
        expectKmx.push_back(e);
    std::vector<Emitted> expectPbu = reply("COMMAND FAILED", "");
    for (auto& e : reply("COMMAND SUCCESSFUL", "0F "))
        expectPbu.push_back(e);

    const auto gotKmx = kmxRec.take();
    const auto gotPbu = pbuRec.take();
    EXPECT_EQ(gotKmx, expectKmx);
    EXPECT_EQ(gotPbu, expectPbu);
    const auto worker = processorThreadId();
    EXPECT_NE(worker, std::this_thread::get_id());
    for (const auto* got : {&gotKmx, &gotPbu})
        for (const auto& e : *got)
            EXPECT_EQ(e.thread, worker);

    EXPECT_EQ(processorDestroy(kmx), Done);
    EXPECT_EQ(processorDestroy(pbu), Done);
}

// A processor destroyed with work still queued lives until that work has
// run, then goes.
TEST(ProcessorRegistry, DestroyedProcessorFinishesQueuedWork)
{
    Recorder rec;
    // The processor's callback holds a copy of the token, so the use count tells from outside
    // whether the processor still exists.
    auto token = std::make_shared<int>(0);
    auto cb = rec.callback();
    void* h = nullptr;
    ASSERT_EQ(processorCreate(Type372KMX, &h,
                              [cb, token](void* p, EProcessorDecodedType t, void* d, unsigned n) { cb(p, t, d, n); }),
              Done);

    // Hold the processor thread so the pushes stay queued.
    std::promise<void> release;
    // Should an ASSERT return early, destroying the promise also makes this state ready, so the
    // processor thread does not wait for ever.
    std::shared_future<void> released = release.get_future().share();
    boost::asio::post(tdi::IosThread::processorThread().service().ioService(), [released] { released.wait(); });

    // Being static, the bytes outlast the queued push however the test ends.
    static const std::string r = "COMMAND SUCCESSFUL\r\nAB \rModel372>";
    ASSERT_EQ(processorPush(h, r.data(), unsigned(r.size()), 0), Done);
    ASSERT_EQ(processorTick(h), Done);
    ASSERT_EQ(processorDestroy(h), Done);
    // The handle is refused as soon as it is destroyed, although the processor behind it still has
    // work to do.
    EXPECT_EQ(processorPush(h, r.data(), unsigned(r.size()), 0), NoSuchHandle);
    EXPECT_GT(token.use_count(), 1) << "destroyed before its queued work ran";

    release.set_value();
    processorDrain();
    EXPECT_EQ(rec.take(), reply("COMMAND SUCCESSFUL", "AB "));
    EXPECT_EQ(token.use_count(), 1) << "not destroyed after its work ran";
}

// Devices on several threads creating, pushing to and destroying their own
// processors each get all their replies, in order.
TEST(ProcessorRegistry, ConcurrentDevicesEachGetTheirRepliesInOrder)
{
    constexpr int devices = 4, replies = 200;
    // Filled completely before the first thread starts: a queued push points into these strings,
    // and a later push_back could move them.
    std::vector<std::vector<std::string>> blocks(devices); // outlive the queued work
    std::vector<std::vector<Emitted>> expected(devices);
    // Created at full size and never grown, because a Recorder holds a mutex and cannot be moved,
    // and each callback keeps its Recorder's address.
    std::vector<Recorder> recs(devices);
    for (int d = 0; d < devices; ++d) {
        for (int i = 0; i < replies; ++i) {
            // The line names both device and reply, as in 1:7, so a reply that is lost, out of
            // order or delivered to the wrong device changes the comparison.
            const std::string line = std::to_string(d) + ":" + std::to_string(i);
            // Each reply takes four blocks, so a device pushes 800 of them and its reply completes
            // only on every fourth.
            for (std::string b : {"COMMAND SUCCESSFUL\r\n", line.c_str(), "\r", d % 2 ? "diag_mf00>" : "Model372>"})
                blocks[d].push_back(b);
            for (auto& e : reply("COMMAND SUCCESSFUL", line))
                expected[d].push_back(e);
        }
    }
    std::vector<std::thread> threads;
    for (int d = 0; d < devices; ++d) {
        // d is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, d] {
            void* h = nullptr;
            ASSERT_EQ(processorCreate(d % 2 ? Type386PBU : Type372KMX, &h, recs[d].callback()), Done);
            for (const auto& b : blocks[d])
                ASSERT_EQ(processorPush(h, b.data(), unsigned(b.size()), 0), Done);
            ASSERT_EQ(processorTick(h), Done);
            // Much of the work may still be queued here, so the full set of replies depends on a
            // destroyed processor living until its work has run.
            ASSERT_EQ(processorDestroy(h), Done);
        });
    }
    for (auto& t : threads)
        t.join();
    // Drain only after the joins: by then every push has been queued, and none can slip in behind
    // the drain.
    processorDrain();
    for (int d = 0; d < devices; ++d)
        EXPECT_EQ(recs[d].take(), expected[d]) << "device " << d;
}

} // namespace
