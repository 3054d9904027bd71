// Whole-page read round trips through the whole console: generic device,
// pseudo-terminal, the unpaced module simulator, reply processor, message.

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "modsimprocess.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

struct Console {
    std::mutex mutex;
    std::condition_variable arrived;
    unsigned dataLines = 0;
    std::size_t lastLength = 0;

    Console()
    {
        consoleConnectClient([this](int, int type, unsigned size, const char* value) {
            if (type != console::MsgReply || size != sizeof(console::ReplyRecord))
                return;
            const auto* r = reinterpret_cast<const console::ReplyRecord*>(value);
            if (r->header.kind != console::ReplyDataLine)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            ++dataLines;
            lastLength = r->length;
            arrived.notify_one();
        });
        std::int32_t start = console::RunStart;
        consoleSetProperty(console::StateDeviceId, console::PropRunCommand, sizeof start, &start);
        console::AddDeviceRequest request{-1, 4, nullptr};
        consoleSetProperty(console::StateDeviceId, console::PropAddDevice, sizeof request, &request);
    }

    bool waitFor(unsigned count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return dataLines >= count; });
    }
};

void BM_WholePageRoundTrip(benchmark::State& state)
{
    static Console console;
    testsupport::ModsimProcess modsim({"--board", "kmx", "--port", "230"});
    std::vector<int> ports{230};
    console::DeviceController::instance().onUsbChange(0, 0, ports);
    console::PortConfiguration config;
    config.processorType = 0;
    config.portName = modsim.portName();
    if (consoleSetProperty(0, console::PropOpenPort, sizeof config, &config) != 0) {
        state.SkipWithError("cannot open the simulator's port");
        return;
    }
    std::string command = "v 42 00 0100\r\n";
    unsigned expected = console.dataLines;
    for (auto _ : state) {
        consoleSetProperty(0, console::PropCommand, sizeof command, &command);
        if (!console.waitFor(++expected)) {
            state.SkipWithError("no reply within 5 s");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    state.counters["data_bytes"] = static_cast<double>(console.lastLength);
    std::int32_t any = 1;
    consoleSetProperty(0, console::PropClosePort, sizeof any, &any);
}
BENCHMARK(BM_WholePageRoundTrip)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
