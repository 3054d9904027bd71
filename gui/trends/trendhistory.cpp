#include "trendhistory.h"

#include "trendcsv.h"
#include "trendtext.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

std::size_t sampleBytes(std::size_t seriesCount) { return sizeof(std::int64_t) + seriesCount * sizeof(float); }

} // namespace

TrendHistory::TrendHistory(std::size_t budgetBytes, std::int64_t wholeSpanMs)
    : budget_(budgetBytes)
    , wholeSpan_(wholeSpanMs)
    , thinFrom_(noTime)
{
}

int TrendHistory::series(const SeriesInfo& info)
{
    const auto it = std::find_if(series_.begin(), series_.end(), [&](const SeriesInfo& s) { return s.id == info.id; });
    if (it != series_.end())
        return int(it - series_.begin());
    series_.push_back(info);
    return int(series_.size() - 1);
}

TrendHistory::Track& TrendHistory::trackFor(const std::vector<int>& indices)
{
    for (Track& track : tracks_) {
        if (track.series == indices)
            return track;
    }
    Track track;
    track.series = indices;
    track.values.resize(indices.size());
    tracks_.push_back(std::move(track));
    return tracks_.back();
}

void TrendHistory::append(std::int64_t timeMs, const std::vector<std::pair<int, double>>& values)
{
    // The series set, sorted; of an index given twice the last value counts.
    sorted_.clear();
    for (const auto& v : values) {
        if (v.first >= 0 && std::size_t(v.first) < series_.size())
            sorted_.push_back(v);
    }
    if (sorted_.empty())
        return;
    // An insertion sort: stable, and without the buffer std::stable_sort takes.
    for (std::size_t i = 1; i < sorted_.size(); ++i) {
        const auto v = sorted_[i];
        std::size_t j = i;
        for (; j > 0 && sorted_[j - 1].first > v.first; --j)
            sorted_[j] = sorted_[j - 1];
        sorted_[j] = v;
    }
    auto last = sorted_.begin();
    for (auto it = sorted_.begin() + 1; it != sorted_.end(); ++it) {
        if (it->first == last->first)
            *last = *it;
        else
            *++last = *it;
    }
    sorted_.erase(last + 1, sorted_.end());
    indices_.clear();
    for (const auto& v : sorted_)
        indices_.push_back(v.first);

    Track& track = trackFor(indices_);
    if (!track.times.empty() && timeMs < track.times.back())
        return;
    track.times.push_back(timeMs);
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        track.values[i].push_back(float(sorted_[i].second));
    bytes_ += sampleBytes(track.series.size());
    if (bytes_ > budget_)
        thin();
}

void TrendHistory::clear()
{
    tracks_.clear();
    bytes_ = 0;
    thinFrom_ = noTime;
}

bool TrendHistory::empty() const { return bytes_ == 0; }

std::int64_t TrendHistory::firstTime() const
{
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    for (const Track& track : tracks_) {
        if (!track.times.empty())
            first = std::min(first, track.times.front());
    }
    return empty() ? 0 : first;
}

std::int64_t TrendHistory::lastTime() const
{
    std::int64_t last = noTime;
    for (const Track& track : tracks_) {
        if (!track.times.empty())
            last = std::max(last, track.times.back());
    }
    return empty() ? 0 : last;
}

std::size_t TrendHistory::sampleCount() const
{
    std::size_t n = 0;
    for (const Track& track : tracks_)
        n += track.times.size();
    return n;
}

std::size_t TrendHistory::bytes() const { return bytes_; }

std::size_t TrendHistory::thinRange(std::int64_t fromMs, std::int64_t toMs)
{
    std::size_t freed = 0;
    for (Track& track : tracks_) {
        auto& times = track.times;
        const std::size_t lo = std::size_t(std::lower_bound(times.begin(), times.end(), fromMs) - times.begin());
        const std::size_t hi = std::size_t(std::lower_bound(times.begin(), times.end(), toMs) - times.begin());
        const std::size_t pairs = (hi - lo) / 2;
        if (pairs == 0)
            continue;
        // Pair j (samples lo + 2j and lo + 2j + 1) becomes sample lo + j;
        // what is written is never read again, as w < a.
        for (std::size_t j = 0; j < pairs; ++j) {
            const std::size_t a = lo + 2 * j, w = lo + j;
            times[w] = times[a];
            for (auto& column : track.values) {
                const float va = column[a], vb = column[a + 1];
                float ref = w > 0 ? column[w - 1] : noValue;
                if (std::isnan(ref) && a + 2 < column.size())
                    ref = column[a + 2];
                float keep = va;
                if (std::isnan(va) || (!std::isnan(vb) && !std::isnan(ref) && std::abs(vb - ref) > std::abs(va - ref)))
                    keep = vb;
                column[w] = keep;
            }
        }
        // An odd sample left at the end stays as it is.
        const std::size_t kept = lo + pairs + (hi - lo) % 2;
        if ((hi - lo) % 2) {
            times[kept - 1] = times[hi - 1];
            for (auto& column : track.values)
                column[kept - 1] = column[hi - 1];
        }
        times.erase(times.begin() + std::ptrdiff_t(kept), times.begin() + std::ptrdiff_t(hi));
        for (auto& column : track.values)
            column.erase(column.begin() + std::ptrdiff_t(kept), column.begin() + std::ptrdiff_t(hi));
        freed += pairs * sampleBytes(track.series.size());
    }
    bytes_ -= freed;
    return freed;
}

std::size_t TrendHistory::dropBefore(std::int64_t beforeMs)
{
    std::size_t freed = 0;
    for (Track& track : tracks_) {
        const auto n = std::lower_bound(track.times.begin(), track.times.end(), beforeMs) - track.times.begin();
        track.times.erase(track.times.begin(), track.times.begin() + n);
        for (auto& column : track.values)
            column.erase(column.begin(), column.begin() + n);
        freed += std::size_t(n) * sampleBytes(track.series.size());
    }
    bytes_ -= freed;
    return freed;
}

void TrendHistory::thin()
{
    const std::size_t target = budget_ - budget_ / 16;
    const std::int64_t cutoff = lastTime() - wholeSpan_; // older than this is thinned

    // What thinning fromMs <= time < toMs, or dropping time < toMs, would free.
    const auto freeable = [this](std::int64_t fromMs, std::int64_t toMs, bool drop) {
        std::size_t n = 0;
        for (const Track& track : tracks_) {
            const auto lo = std::lower_bound(track.times.begin(), track.times.end(), fromMs);
            const auto hi = std::lower_bound(lo, track.times.end(), toMs);
            n += std::size_t(drop ? hi - lo : (hi - lo) / 2) * sampleBytes(track.series.size());
        }
        return n;
    };
    // The earliest end in [fromMs, toMs] that frees at least what is needed
    // (toMs when none does).
    const auto endFor = [&](std::int64_t fromMs, std::int64_t toMs, std::size_t need, bool drop) {
        std::int64_t lo = fromMs, hi = toMs;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (freeable(fromMs, mid, drop) >= need)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };

    while (bytes_ > target) {
        if (thinFrom_ == noTime || thinFrom_ >= cutoff)
            thinFrom_ = firstTime(); // a new round, from the oldest
        const bool wholeRound = thinFrom_ == firstTime();
        const std::int64_t end = endFor(thinFrom_, cutoff, bytes_ - target, false);
        const std::size_t freed = thinRange(thinFrom_, end);
        thinFrom_ = end;
        if (freed == 0 && wholeRound)
            break; // nothing old is left in pairs
    }
    if (bytes_ > target) {
        const std::int64_t first = firstTime();
        dropBefore(endFor(first, lastTime() + 1, bytes_ - target, true));
    }
}

QByteArray TrendHistory::toJson(std::int64_t fromMs, std::int64_t toMs) const
{
    QByteArray json;
    TrendText out(json);
    out.put("{\"series\":[");
    for (std::size_t i = 0; i < series_.size(); ++i) {
        out.put(i ? ",{\"id\":" : "{\"id\":");
        out.jsonString(series_[i].id);
        out.put(",\"label\":");
        out.jsonString(series_[i].label);
        out.put(",\"unit\":");
        out.jsonString(series_[i].unit);
        out.put('}');
    }
    out.put("],\"tracks\":[");
    bool firstTrack = true;
    for (const Track& track : tracks_) {
        const auto begin = std::upper_bound(track.times.begin(), track.times.end(), fromMs);
        const auto end = std::upper_bound(begin, track.times.end(), toMs);
        if (begin == end)
            continue;
        const auto lo = std::size_t(begin - track.times.begin()), hi = std::size_t(end - track.times.begin());
        out.put(firstTrack ? "{\"s\":[" : ",{\"s\":[");
        firstTrack = false;
        for (std::size_t i = 0; i < track.series.size(); ++i) {
            if (i)
                out.put(',');
            out.number(std::int64_t(track.series[i]));
        }
        out.put("],\"t\":[");
        for (std::size_t k = lo; k < hi; ++k) {
            if (k > lo)
                out.put(',');
            out.number(track.times[k]);
        }
        out.put("],\"v\":[");
        for (std::size_t i = 0; i < track.values.size(); ++i) {
            out.put(i ? ",[" : "[");
            const auto& column = track.values[i];
            for (std::size_t k = lo; k < hi; ++k) {
                if (k > lo)
                    out.put(',');
                if (std::isfinite(column[k]))
                    out.number(column[k]);
                else
                    out.put("null");
            }
            out.put(']');
        }
        out.put("]}");
    }
    out.put("],\"first\":");
    out.number(firstTime());
    out.put(",\"last\":");
    out.number(lastTime());
    out.put('}');
    return json;
}

bool TrendHistory::writeCsv(QIODevice& out, std::int64_t fromMs, std::int64_t toMs, const QStringList& ids) const
{
    if (!out.isWritable())
        return false;
    // The columns: series indices in the order asked for.
    std::vector<int> columns;
    if (ids.isEmpty()) {
        for (std::size_t i = 0; i < series_.size(); ++i)
            columns.push_back(int(i));
    } else {
        for (const QString& id : ids) {
            const auto it =
                std::find_if(series_.begin(), series_.end(), [&](const SeriesInfo& s) { return s.id == id; });
            const int index = int(it - series_.begin());
            if (it != series_.end() && std::find(columns.begin(), columns.end(), index) == columns.end())
                columns.push_back(index);
        }
    }
    // The tracks that hold a column: where each of their series goes, and
    // the range of their samples.
    struct Source {
        const Track* track;
        std::vector<int> cellOf; // by the track's series: the column, or -1
        std::size_t next, end;
    };
    std::vector<Source> sources;
    for (const Track& track : tracks_) {
        Source source{&track, {}, 0, 0};
        bool used = false;
        for (const int s : track.series) {
            const auto it = std::find(columns.begin(), columns.end(), s);
            source.cellOf.push_back(it == columns.end() ? -1 : int(it - columns.begin()));
            used = used || it != columns.end();
        }
        source.next =
            std::size_t(std::lower_bound(track.times.begin(), track.times.end(), fromMs) - track.times.begin());
        source.end = std::size_t(std::upper_bound(track.times.begin(), track.times.end(), toMs) - track.times.begin());
        if (used && source.next < source.end)
            sources.push_back(std::move(source));
    }

    QByteArray buf;
    TrendText text(buf);
    std::vector<TrendCsv::Column> header;
    for (const int s : columns)
        header.push_back({series_[std::size_t(s)].label, series_[std::size_t(s)].unit});
    TrendCsv::header(text, header);

    // One row per distinct time: the tracks merged in time order.
    TrendCsv csv;
    std::vector<float> cells(columns.size());
    for (;;) {
        std::int64_t t = std::numeric_limits<std::int64_t>::max();
        for (const Source& source : sources) {
            if (source.next < source.end)
                t = std::min(t, source.track->times[source.next]);
        }
        if (t == std::numeric_limits<std::int64_t>::max())
            break;
        std::fill(cells.begin(), cells.end(), noValue);
        for (Source& source : sources) {
            const Track& track = *source.track;
            for (; source.next < source.end && track.times[source.next] == t; ++source.next) {
                for (std::size_t i = 0; i < source.cellOf.size(); ++i) {
                    if (source.cellOf[i] >= 0)
                        cells[std::size_t(source.cellOf[i])] = track.values[i][source.next];
                }
            }
        }
        csv.row(text, t, cells.data(), cells.size());
        if (text.size() >= (1 << 16)) {
            if (out.write(text.data(), qint64(text.size())) != qint64(text.size()))
                return false;
            text.clear();
        }
    }
    if (out.write(text.data(), qint64(text.size())) != qint64(text.size()))
        return false;
    // A file fails when its buffer is written out.
    auto* file = qobject_cast<QFileDevice*>(&out);
    return !file || file->flush();
}
