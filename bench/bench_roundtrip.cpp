// Whole-page read round trips through the whole console: generic device,
// pseudo-terminal, the unpaced module simulator, reply processor, message.
// The command is written on this thread and the reply waited for here, as a
// module does; round_trips_per_s is the figure.

#include "console/consoleapi.h"
#include "console/devicecontroller.h"
#include "modsimprocess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct Console {
    std::mutex mutex;
    std::condition_variable arrived;
    unsigned dataLines = 0;
    std::size_t lastLength = 0;
    console::PortEntries ports;

    Console()
    {
        consoleConnectClient([this](int, int type, unsigned size, const char* value) {
            if (type == console::MsgPortList && size == sizeof(console::PortListRecord)) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ports = reinterpret_cast<const console::PortListRecord*>(value)->ports;
                }
                arrived.notify_all();
                return;
            }
            if (type != console::MsgReply || size != sizeof(console::ReplyRecord))
                return;
            const auto* r = reinterpret_cast<const console::ReplyRecord*>(value);
            if (r->header.kind != console::ReplyDataLine)
                return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++dataLines;
                lastLength = r->length;
            }
            // Outside the lock: the woken waiter does not wait for it again.
            arrived.notify_all();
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

    // Until the console's port monitor lists the port.
    bool waitForPort(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::any_of(ports.begin(), ports.end(), [&](const console::PortEntry& e) { return e.name == name; });
        });
    }
};

// The simulator and the open port, shared by every run of the benchmark: a
// port opened afresh for each run would race the port monitor's report of
// the previous run's simulator leaving.
struct Line {
    explicit Line(Console& console) : modsim({"--board", "kmx", "--port", "230"})
    {
        if (!console.waitForPort(modsim.portName()))
            return;
        console::PortConfiguration config;
        config.processorType = 0;
        config.portName = modsim.portName();
        open = consoleSetProperty(0, console::PropOpenPort, sizeof config, &config) == 0;
    }
    ~Line()
    {
        std::int32_t any = 1;
        consoleSetProperty(0, console::PropRemoveDevice, sizeof any, &any);
    }

    testsupport::ModsimProcess modsim;
    bool open = false;
};

void BM_WholePageRoundTrip(benchmark::State& state)
{
    static Console console;
    static Line line(console);
    if (!line.open) {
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
}
BENCHMARK(BM_WholePageRoundTrip)->UseRealTime()->MinTime(3.0);

// The ceiling of the line itself: the same command written and its reply
// read to the prompt by a bare blocking loop on the simulator's
// pseudo-terminal, with nothing between. No client of this simulator can
// go faster than this.
void BM_BarePtyRoundTrip(benchmark::State& state)
{
    testsupport::ModsimProcess modsim({"--board", "kmx", "--port", "231"});
    const int fd = ::open(modsim.slavePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        state.SkipWithError("cannot open the simulator's pseudo-terminal");
        return;
    }
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    const std::string command = "v 42 00 0100\r\n";
    const std::string prompt = "Model372>";
    std::string reply;
    char buffer[4096];
    for (auto _ : state) {
        if (::write(fd, command.data(), command.size()) != ssize_t(command.size())) {
            state.SkipWithError("write failed");
            break;
        }
        reply.clear();
        while (reply.size() < prompt.size() || reply.compare(reply.size() - prompt.size(), prompt.size(), prompt) != 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            reply.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    state.counters["bare_round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePtyRoundTrip)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
