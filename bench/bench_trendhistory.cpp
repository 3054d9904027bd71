// The Trends page's history of one module: 40 series in 10 tracks of four,
// each track read once a refresh (the tracks in turn across it), for 24
// hours. The argument is the refresh period in ms (2000: a full refresh of
// the stack view; 500: the fast one). Figures: memory per hour, the cost of
// one append, the page's JSON of the whole day and of the last second, and
// the CSV export of the day.

#include "trendhistory.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int tracks = 10;
constexpr int perTrack = 4;
constexpr std::int64_t day = 24 * 3600 * 1000LL;
constexpr std::int64_t start = 1765000000000LL;

struct Feed {
    std::vector<std::vector<int>> indices; // by track
    std::vector<std::pair<int, double>> values;
};

Feed seriesOf(TrendHistory& h)
{
    Feed feed;
    for (int k = 0; k < tracks; ++k) {
        feed.indices.emplace_back();
        for (int s = 0; s < perTrack; ++s) {
            const QString id = QString("series_%1_%2").arg(k).arg(s);
            feed.indices.back().push_back(h.series({id, "Series " + id, "dBm"}));
        }
    }
    return feed;
}

// A slow wave the values follow, from a table so the feed costs little
// beside the appends it measures.
const std::vector<double> wave = [] {
    std::vector<double> w(1024);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::sin(double(i) * 2 * M_PI / double(w.size()));
    return w;
}();

// Appends the day; the samples appended.
std::size_t fill(TrendHistory& h, Feed& feed, std::int64_t period)
{
    std::size_t samples = 0;
    for (std::int64_t t = 0; t < day; t += period) {
        for (int k = 0; k < tracks; ++k) {
            const std::int64_t at = t + k * period / tracks;
            feed.values.clear();
            for (int s = 0; s < perTrack; ++s) {
                const double v =
                    -3.0 + wave[std::size_t((at / period + s * 64) % 1024)] + 1e-3 * double((at / 7 + s) % 100);
                feed.values.emplace_back(
                    feed.indices[std::size_t(k)][std::size_t(s)], (at / period) % 997 == 0 ? NAN : v);
            }
            h.append(start + at, feed.values);
            ++samples;
        }
    }
    return samples;
}

// One filled history a period, for the read benchmarks.
const TrendHistory& filled(std::int64_t period)
{
    static std::map<std::int64_t, std::unique_ptr<TrendHistory>> histories;
    auto& h = histories[period];
    if (!h) {
        h = std::make_unique<TrendHistory>();
        Feed feed = seriesOf(*h);
        fill(*h, feed, period);
    }
    return *h;
}

void BM_AppendDay(benchmark::State& state)
{
    const std::int64_t period = state.range(0);
    const std::size_t budget = state.range(1) ? std::size_t(state.range(1)) << 20 : std::size_t(64) << 20;
    std::size_t samples = 0, bytes = 0;
    for (auto _ : state) {
        TrendHistory h(budget);
        Feed feed = seriesOf(h);
        samples = fill(h, feed, period);
        bytes = h.bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MiB_per_hour"] = double(bytes) / 24 / (1 << 20);
    state.counters["MiB_held"] = double(bytes) / (1 << 20);
}

void BM_JsonDay(benchmark::State& state)
{
    const TrendHistory& h = filled(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray json =
            h.toJson(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
        size = std::size_t(json.size());
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["MiB"] = double(size) / (1 << 20);
}

void BM_JsonLastSecond(benchmark::State& state)
{
    const TrendHistory& h = filled(state.range(0));
    const std::int64_t last = h.lastTime();
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray json = h.toJson(last - 1000, std::numeric_limits<std::int64_t>::max());
        size = std::size_t(json.size());
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["bytes"] = double(size);
}

void BM_CsvDay(benchmark::State& state)
{
    const TrendHistory& h = filled(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!h.writeCsv(out, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()))
            state.SkipWithError("writeCsv failed");
        size = std::size_t(out.size());
    }
    state.counters["MiB"] = double(size) / (1 << 20);
}

} // namespace

// Second argument: the budget in MiB (0: the default 64); 4 MiB makes the
// day pass it, so the appends include the thinning.
BENCHMARK(BM_AppendDay)->Args({2000, 0})->Args({500, 0})->Args({500, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDay)->Arg(2000)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonLastSecond)->Arg(2000)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvDay)->Arg(2000)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
