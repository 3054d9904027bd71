#pragma once

// The CSV of trend samples, as the Trends page exports a history and as
// varen-cli's monitor writes its samples (Qt Core only, so that varen-cli
// builds this file too): RFC 4180 fields; a header line of "time" and each
// series' label with its unit in brackets; a line a sample: its time in
// ISO 8601 local time with milliseconds and the UTC offset
// ("2026-01-15T10:00:00.250+01:00"), then each value as the shortest text
// that reads back as the same float, empty where there is none (NaN).
// Lines end with CR LF.

#include "trendtext.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class TrendCsv {
public:
    struct Column {
        QString label;
        QString unit;
    };

    // A text as one CSV field: in quotes, its quotes doubled, when it holds
    // a comma, a quote or a line break.
    static QByteArray field(const QString& text);
    static void header(TrendText& out, const std::vector<Column>& columns);
    void row(TrendText& out, std::int64_t timeMs, const float* values, std::size_t count);
    // The time of a line alone.
    void time(TrendText& out, std::int64_t timeMs);

private:
    static constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();
    // The zone's offset is looked up once a minute (zones change offset on
    // whole minutes), the date once a day.
    std::int64_t minute_ = noTime;
    int offset_ = 0;
    std::int64_t day_ = noTime;
    int year_ = 0, month_ = 0, dayOfMonth_ = 0;
};
