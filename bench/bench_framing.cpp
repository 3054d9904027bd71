// Reply framing throughput of the processors, process() called directly.
// Each reply is a whole-page read as a 372-KMX sends it; it arrives cut into
// blocks of the given size (the last block of a reply may be shorter: one
// command is on the line at a time, so a block never holds two replies).

#include "processor/varen372kmxprocessor.h"
#include "processor/varen386pbuprocessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string pageReply(const char* prompt)
{
    std::string r = "v 40 00 0100\r\nCOMMAND SUCCESSFUL\r\n";
    char hex[4];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", (i * 37 + 11) & 0xff);
        r += hex;
    }
    r += "\r";
    r += prompt;
    return r;
}

template <typename P>
void framing(benchmark::State& state, const char* prompt)
{
    const std::string reply = pageReply(prompt);
    const std::size_t block = std::size_t(state.range(0));
    std::size_t dataBytes = 0, replies = 0;
    P processor([&](void*, Processor::EProcessorDecodedType type, void*, unsigned length) {
        if (type == Processor::DataLine) {
            dataBytes += length;
            ++replies;
        }
    });
    for (auto _ : state) {
        for (std::size_t at = 0; at < reply.size(); at += block)
            processor.process(reply.data() + at, unsigned(std::min(block, reply.size() - at)), 0);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(dataBytes);
    if (replies != std::size_t(state.iterations()) || dataBytes != replies * 768)
        state.SkipWithError("replies were not framed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.counters["reply_bytes"] = double(reply.size());
}

void BM_Framing372KMX(benchmark::State& state) { framing<Processor::Varen372KMXProcessor>(state, "Model372>"); }
void BM_Framing386PBU(benchmark::State& state) { framing<Processor::Varen386PBUProcessor>(state, "diag_mf00>"); }

} // namespace

BENCHMARK(BM_Framing372KMX)->Arg(1)->Arg(16)->Arg(4096);
BENCHMARK(BM_Framing386PBU)->Arg(1)->Arg(16)->Arg(4096);

BENCHMARK_MAIN();
