#pragma once

// The history of one module's trend series: what the Trends page plots and
// exports. Series that are read together (from one register page) share a
// track: one time column and one value column per series. Times are
// milliseconds since the epoch; values are doubles stored as floats, NaN
// where a series had no value at that time.
//
// Memory stays within a budget: when a sample would pass it, samples older
// than the newest whole span (the last hour by default) are thinned, two
// into one, oldest first; the whole span itself is never thinned. A pass
// frees a sixteenth of the budget beyond what is needed, so passes are rare.
// Thinning goes in rounds: a pass goes on from where the last one stopped,
// and only when a round has reached the whole span does the next one start
// again at the oldest. Each old sample is thinned once a round, so the
// history keeps reaching back to its start, its step doubling with each
// round a sample has been through (coarser the older). Of each pair a
// series keeps the value farther from the value before the pair, so a spike
// or a step stays visible; the pair keeps the earlier time. When nothing old
// is left to thin (the whole span alone passes the budget), the oldest
// samples are dropped instead.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class QIODevice;

class TrendHistory {
public:
    struct SeriesInfo {
        QString id;    // "local_rx_power"
        QString label; // "Near Rx power"
        QString unit;  // "dBm"
    };

    explicit TrendHistory(std::size_t budgetBytes = std::size_t(64) << 20, std::int64_t wholeSpanMs = 3600 * 1000);

    // The index of a series, added (with its label and unit) when new.
    int series(const SeriesInfo& info);
    const std::vector<SeriesInfo>& seriesList() const { return series_; }

    // One sample: the values of the series read at timeMs, by series index.
    // Times of one track must not go backwards (an earlier time is dropped).
    void append(std::int64_t timeMs, const std::vector<std::pair<int, double>>& values);

    // Forgets the samples; the series (and their indices) stay.
    void clear();
    bool empty() const;
    std::int64_t firstTime() const; // 0 when empty
    std::int64_t lastTime() const;  // 0 when empty
    std::size_t sampleCount() const;
    // Bytes held by the samples (what the budget counts): 8 a time and 4 a
    // value. The vectors' spare capacity is not counted.
    std::size_t bytes() const;

    // For the page, as JSON text: the samples with fromMs < time <= toMs:
    // {"series":[{"id":..,"label":..,"unit":..},..],
    //  "tracks":[{"s":[series indices],"t":[times],"v":[[values of s[0]],..]},..],
    //  "first":ms,"last":ms}
    // Tracks without samples in the range are left out; "first" and "last"
    // are the times of the whole history. NaN values are null.
    QByteArray toJson(std::int64_t fromMs, std::int64_t toMs) const;

    // CSV of the samples with fromMs <= time <= toMs of the series whose ids
    // are given (all when empty): a header "time,<label> (<unit>),..", then
    // one row per distinct sample time in ascending order, the time in ISO
    // 8601 local time with milliseconds and UTC offset, empty cells where a
    // series has no value at that time. Ids not known are left out. False
    // when the device fails.
    bool writeCsv(QIODevice& out, std::int64_t fromMs, std::int64_t toMs, const QStringList& ids = {}) const;

private:
    struct Track {
        std::vector<int> series;               // sorted series indices
        std::vector<std::int64_t> times;
        std::vector<std::vector<float>> values; // one column per series
    };
    Track& trackFor(const std::vector<int>& indices);
    void thin();
    // Thins the samples with fromMs <= time < toMs of every track; the bytes freed.
    std::size_t thinRange(std::int64_t fromMs, std::int64_t toMs);
    // Drops the samples with time < beforeMs; the bytes freed.
    std::size_t dropBefore(std::int64_t beforeMs);

    std::size_t budget_;
    std::int64_t wholeSpan_;
    std::vector<SeriesInfo> series_;
    std::vector<Track> tracks_;
    std::size_t bytes_ = 0;
    std::int64_t thinFrom_; // where the running thinning round goes on
    std::vector<std::pair<int, double>> sorted_; // append's scratch
    std::vector<int> indices_; // append's scratch
};
