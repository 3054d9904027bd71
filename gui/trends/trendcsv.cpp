#include "trendcsv.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <cstdlib>

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

} // namespace

QByteArray TrendCsv::field(const QString& text)
{
    QByteArray f = text.toUtf8();
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r'))
        f = '"' + f.replace("\"", "\"\"") + '"';
    return f;
}

void TrendCsv::header(TrendText& out, const std::vector<Column>& columns)
{
    out.put("time");
    for (const Column& c : columns) {
        out.put(',');
        out.put(field(c.unit.isEmpty() ? c.label : c.label + QLatin1String(" (") + c.unit + QLatin1Char(')')));
    }
    out.put("\r\n");
}

void TrendCsv::row(TrendText& out, std::int64_t timeMs, const float* values, std::size_t count)
{
    time(out, timeMs);
    for (std::size_t i = 0; i < count; ++i) {
        out.put(',');
        if (std::isfinite(values[i]))
            out.number(values[i]);
    }
    out.put("\r\n");
}

// As Qt::ISODateWithMs writes a time with an offset ("+00:00" in place of "Z").
void TrendCsv::time(TrendText& out, std::int64_t ms)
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
