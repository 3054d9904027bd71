#include "trendhistory.h"

#include <QDate>
#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

std::size_t sampleBytes(std::size_t seriesCount) { return sizeof(std::int64_t) + seriesCount * sizeof(float); }

// Text written into a QByteArray through a pointer: a room check a piece
// in place of QByteArray's own per append.
class Text {
public:
    explicit Text(QByteArray& buf)
        : buf_(buf)
        , size_(buf.size())
    {
    }
    ~Text() { buf_.resize(int(size_)); }
    std::size_t size() const { return size_; }
    const char* data() const { return buf_.constData(); }
    void clear() { size_ = 0; }

    void put(char c)
    {
        room(1);
        buf_.data()[size_++] = c;
    }
    void put(const char* s, std::size_t n)
    {
        room(n);
        std::memcpy(buf_.data() + size_, s, n);
        size_ += n;
    }
    template <std::size_t N> void put(const char (&s)[N]) { put(s, N - 1); }
    void put(const QByteArray& s) { put(s.constData(), std::size_t(s.size())); }
    // The shortest text that reads back as the same float.
    void number(float v) { toChars(v); }
    void number(std::int64_t v) { toChars(v); }
    void digits(int v, int width)
    {
        room(std::size_t(width));
        char* p = buf_.data() + size_;
        for (int i = width - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
        size_ += std::size_t(width);
    }

private:
    template <typename T> void toChars(T v)
    {
        room(32);
        char* p = buf_.data() + size_;
        size_ = std::size_t(std::to_chars(p, p + 32, v).ptr - buf_.data());
    }
    void room(std::size_t n)
    {
        if (std::size_t(buf_.size()) < size_ + n)
            buf_.resize(int(std::max(std::size_t(buf_.size()) * 2, size_ + n + 4096)));
    }

    QByteArray& buf_;
    std::size_t size_;
};

void putJsonString(Text& out, const QString& s)
{
    static const char hex[] = "0123456789abcdef";
    out.put('"');
    for (const char c : s.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(c);
        } else if (u < 0x20) {
            out.put("\\u00");
            out.put(hex[u >> 4]);
            out.put(hex[u & 15]);
        } else {
            out.put(c);
        }
    }
    out.put('"');
}

// RFC 4180: a field with a comma, quote or line break goes in quotes, its
// quotes doubled.
QByteArray csvField(const QString& s)
{
    QByteArray f = s.toUtf8();
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r'))
        f = '"' + f.replace("\"", "\"\"") + '"';
    return f;
}

// ISO 8601 local time with milliseconds and the UTC offset, as
// Qt::ISODateWithMs writes a time with an offset ("+00:00" in place of "Z").
// The offset is looked up once a minute: zones change offset on whole minutes.
class IsoTimeWriter {
public:
    void put(Text& out, std::int64_t ms)
    {
        const std::int64_t minute = floorDiv(ms, 60000);
        if (minute != minute_) {
            minute_ = minute;
            offset_ = QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc();
        }
        const std::int64_t local = ms + std::int64_t(offset_) * 1000;
        const std::int64_t day = floorDiv(local, 86400000);
        const auto inDay = int(local - day * 86400000);
        if (day != day_) {
            day_ = day;
            QDate::fromJulianDay(day + 2440588).getDate(&year_, &month_, &dayOfMonth_);
        }
        out.digits(year_, 4);
        out.put('-');
        out.digits(month_, 2);
        out.put('-');
        out.digits(dayOfMonth_, 2);
        out.put('T');
        out.digits(inDay / 3600000, 2);
        out.put(':');
        out.digits(inDay / 60000 % 60, 2);
        out.put(':');
        out.digits(inDay / 1000 % 60, 2);
        out.put('.');
        out.digits(inDay % 1000, 3);
        const int minutes = std::abs(offset_) / 60;
        out.put(offset_ < 0 ? '-' : '+');
        out.digits(minutes / 60, 2);
        out.put(':');
        out.digits(minutes % 60, 2);
    }

private:
    static std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

    std::int64_t minute_ = noTime;
    int offset_ = 0;
    std::int64_t day_ = noTime;
    int year_ = 0, month_ = 0, dayOfMonth_ = 0;
};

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
    Text out(json);
    out.put("{\"series\":[");
    for (std::size_t i = 0; i < series_.size(); ++i) {
        out.put(i ? ",{\"id\":" : "{\"id\":");
        putJsonString(out, series_[i].id);
        out.put(",\"label\":");
        putJsonString(out, series_[i].label);
        out.put(",\"unit\":");
        putJsonString(out, series_[i].unit);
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
    Text text(buf);
    text.put("time");
    for (const int s : columns) {
        const SeriesInfo& info = series_[std::size_t(s)];
        text.put(',');
        text.put(csvField(
            info.unit.isEmpty() ? info.label : info.label + QLatin1String(" (") + info.unit + QLatin1Char(')')));
    }
    text.put("\r\n");

    // One row per distinct time: the tracks merged in time order.
    IsoTimeWriter isoTime;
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
        isoTime.put(text, t);
        for (const float v : cells) {
            text.put(',');
            if (std::isfinite(v))
                text.number(v);
        }
        text.put("\r\n");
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
