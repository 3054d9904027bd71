// The trend history: tracks, thinning within the budget, the page's JSON
// and the CSV export.

#include "trendhistory.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Bounds for reads of everything. The JSON leaves out samples at its lower bound itself, so that
// bound lies below the times used here.
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t ever = std::numeric_limits<std::int64_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Appends a script of samples, "time:series=value,series=value time:..",
// to a history of the series 0..3 ("nan" for no value).
void play(TrendHistory& h, const QString& script)
{
    for (int i = 0; i < 4; ++i)
        h.series({QString("s%1").arg(i), QString("S%1").arg(i), "u"});
    for (const QString& sample : script.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = sample.split(':');
        std::vector<std::pair<int, double>> values;
        for (const QString& v : parts[1].split(',')) {
            const QStringList iv = v.split('=');
            values.emplace_back(iv[0].toInt(), iv[1] == "nan" ? nan : iv[1].toDouble());
        }
        h.append(parts[0].toLongLong(), values);
    }
}

QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << error.errorString() << json.left(200);
    return doc.object();
}

QByteArray tracksOf(const QByteArray& json)
{
    // Parsed and written again, so the comparison is of content, not spacing. A QJsonObject keeps
    // its keys sorted, which is why the expected texts have s, t, v in that order.
    return QJsonDocument(parsed(json).value("tracks").toArray()).toJson(QJsonDocument::Compact);
}

// The times and values of a one-series track.
struct Column {
    std::vector<std::int64_t> t;
    std::vector<double> v;
};
// Only the first track and its first series are read, and a null value would come out as 0, so
// this suits histories of one series without gaps. Without tracks both columns are empty.
Column column(const TrendHistory& h)
{
    Column c;
    const QJsonArray tracks = parsed(h.toJson(never, ever)).value("tracks").toArray();
    if (tracks.isEmpty())
        return c;
    const QJsonObject track = tracks[0].toObject();
    for (const auto t : track.value("t").toArray())
        c.t.push_back(std::int64_t(t.toDouble()));
    for (const auto v : track.value("v").toArray()[0].toArray())
        c.v.push_back(v.toDouble());
    return c;
}

std::int64_t utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

// Series a and b read together in winter, c alone in winter and summer.
const std::int64_t t1 = utc(2026, 1, 15, 9, 0, 0, 250);
const std::int64_t t2 = utc(2026, 1, 15, 9, 0, 2, 0);
const std::int64_t t3 = utc(2026, 7, 1, 12, 30, 0, 5);

TrendHistory csvHistory()
{
    TrendHistory h;
    const int a = h.series({"a", "Near Rx power", "dBm"});
    // The literal is split because a hex escape takes every hex digit after it, and the C would
    // count as one.
    const int b = h.series({"b", "Board \"temp\", top",
        QString::fromUtf8("\xc2\xb0"
                          "C")});
    const int c = h.series({"c", "Errors", ""});
    h.append(t1, {{a, -3.25}, {b, 41.5}});
    h.append(t2, {{b, nan}, {a, -3.5}});
    h.append(t2, {{c, 12345678}});
    h.append(t3, {{c, 0.001}});
    return h;
}

const char* const csvHeader = "time,Near Rx power (dBm),\"Board \"\"temp\"\", top (\xc2\xb0"
                              "C)\",Errors\r\n";
// A NaN and a series not read at that time both leave the cell empty, as for b in the second row
// and the third.
const char* const csvRows = "2026-01-15T10:00:00.250+01:00,-3.25,41.5,\r\n"
                            "2026-01-15T10:00:02.000+01:00,-3.5,,12345678\r\n"
                            "2026-07-01T14:30:00.005+02:00,,,0.001\r\n";

} // namespace

class TrendHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone with summer time, so the CSV shows two offsets.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take up the new TZ before a test works out a local time.
        tzset();
    }

    void tracksTakeTheirSeriesSet_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("tracks");
        QTest::addColumn<int>("bytes");
        // A sample comes to 8 bytes plus 4 for each series in its set: 12 for one series, 16 for
        // two.
        QTest::newRow("one set, in any order")
            << "1000:0=1,1=2 2000:1=3,0=4" << QByteArray(R"([{"s":[0,1],"t":[1000,2000],"v":[[1,4],[2,3]]}])")
            << 2 * 16;
        // The sets {0} and {0,1} make two tracks though both have a sample at 1000, so the bytes
        // are 2 * 12 + 16 = 40.
        QTest::newRow("each set its track")
            << "1000:0=1 1000:0=2,1=3 2000:0=4"
            << QByteArray(R"([{"s":[0],"t":[1000,2000],"v":[[1,4]]},{"s":[0,1],"t":[1000],"v":[[2],[3]]}])")
            << 2 * 12 + 16;
        QTest::newRow("earlier time dropped, same time kept")
            << "2000:0=1 1000:0=2 2000:0=3 3000:0=4" << QByteArray(R"([{"s":[0],"t":[2000,2000,3000],"v":[[1,3,4]]}])")
            << 3 * 12;
        QTest::newRow("earlier only within a track")
            << "2000:0=1 1000:1=2" << QByteArray(R"([{"s":[0],"t":[2000],"v":[[1]]},{"s":[1],"t":[1000],"v":[[2]]}])")
            << 2 * 12;
        QTest::newRow("no value is null")
            << "1000:2=nan,3=-0.5" << QByteArray(R"([{"s":[2,3],"t":[1000],"v":[[null],[-0.5]]}])") << 16;
        // Only 0 to 3 exist, so 9 and -1 are ignored, and of 0=1 and 0=5 the later wins. What is
        // left is a set of one, 12 bytes.
        QTest::newRow("unknown series left out, twice the last")
            << "1000:0=1,9=2,-1=3,0=5" << QByteArray(R"([{"s":[0],"t":[1000],"v":[[5]]}])") << 12;
    }
    void tracksTakeTheirSeriesSet()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, tracks);
        QFETCH(int, bytes);
        TrendHistory h;
        play(h, script);
        QCOMPARE(tracksOf(h.toJson(never, ever)), tracks);
        QCOMPARE(h.bytes(), std::size_t(bytes));
        // Clearing drops the samples but keeps the series, so indexes handed out before stay
        // valid.
        h.clear();
        QVERIFY(h.empty());
        QCOMPARE(h.bytes(), std::size_t(0));
        QCOMPARE(h.seriesList().size(), std::size_t(4));
    }

    // One series every 10 ms, a whole span of 1 s, a budget of `fits`
    // samples; a slow ramp with a spike of +100 and one of -100 in it (none
    // at -1). Each round halves the old samples, so the oldest hold fewer
    // and fewer: the spikes are looked for where they still have room.
    void thinningKeepsTheBudgetAndTheWholeSpan_data()
    {
        QTest::addColumn<int>("fits");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // At 10 ms a span of 1 s holds 1000 / 10 + 1 = 101 samples, which decides whether old
        // samples are only thinned (fits of 1000 and 150) or dropped (50).
        QTest::newRow("just past the budget") << 1000 << 1100 << 50 << 61;
        QTest::newRow("spikes through rounds") << 1000 << 4000 << 100 << 2500;
        QTest::newRow("many rounds") << 1000 << 20000 << -1 << -1;
        QTest::newRow("the whole span barely fits") << 150 << 3000 << -1 << -1;
        QTest::newRow("the whole span does not fit") << 50 << 3000 << 100 << 2000;
    }
    void thinningKeepsTheBudgetAndTheWholeSpan()
    {
        QFETCH(int, fits);
        QFETCH(int, count);
        QFETCH(int, up);
        QFETCH(int, down);
        const std::size_t budget = std::size_t(fits) * 12;
        const std::int64_t span = 1000;
        TrendHistory h(budget, span);
        const int s = h.series({"p", "P", "dBm"});
        for (int i = 0; i < count; ++i) {
            const double spike = i == up ? 100 : i == down ? -100 : 0;
            h.append(i * 10, {{s, i * 1e-3 + spike}});
            QVERIFY2(h.bytes() <= budget, qPrintable(QString("at %1: %2").arg(i).arg(h.bytes())));
            QCOMPARE(h.bytes(), h.sampleCount() * 12);
        }
        const Column c = column(h);
        const std::int64_t last = (count - 1) * 10;
        QCOMPARE(h.lastTime(), last);
        QVERIFY(std::is_sorted(c.t.begin(), c.t.end()));
        // The newest samples are all there, one every 10 ms: the whole span,
        // or as much of it as the budget holds.
        const std::size_t whole = std::min<std::size_t>(span / 10 + 1, (budget - budget / 16) / 12);
        // A pass frees a sixteenth of the budget, so that much may be missing. For fits = 150 the
        // budget is 1800 and (1800 - 112) / 12 = 140, so the span's 101 is the limit; for 50 it is
        // (600 - 37) / 12 = 46.
        QVERIFY(c.t.size() >= whole);
        for (std::size_t k = 0; k < whole; ++k) {
            const std::size_t at = c.t.size() - 1 - k;
            QCOMPARE(c.t[at], last - std::int64_t(k) * 10);
            // Compared as floats, since a value takes 4 bytes in the history. The spikes lie
            // before these newest samples, so the plain ramp is expected: of 4000 samples the
            // oldest checked is number 3899, the last spike 2500.
            QCOMPARE(float(c.v[at]), float(double(count - 1 - int(k)) * 1e-3));
        }
        if (fits * 12 > 12 * (span / 10 + 1)) {
            // Thinned, never dropped: from the start, with both spikes.
            QCOMPARE(h.firstTime(), std::int64_t(0));
            const auto has = [&](double v) {
                return std::any_of(c.v.begin(), c.v.end(), [&](double x) { return float(x) == float(v); });
            };
            // With -1 there is no spike to look for. A spike sits on the ramp, so up = 50 is
            // looked for as 0.05 + 100 = 100.05.
            QVERIFY(up < 0 || has(up * 1e-3 + 100));
            QVERIFY(down < 0 || has(down * 1e-3 - 100));
        } else {
            // Dropped from the oldest: what is left is all as appended.
            QCOMPARE(c.t.back() - c.t.front(), std::int64_t(c.t.size() - 1) * 10);
        }
    }

    void thinsTheOldestFirst()
    {
        TrendHistory h(1000 * 12, 1000);
        const int s = h.series({"p", "P", "dBm"});
        int i = 0;
        // Until the first pass every append adds one sample, so the count equals i. The loop ends
        // with the append that leaves it smaller.
        while (h.sampleCount() == std::size_t(i))
            h.append(i * 10, {{s, double(i)}}), ++i;
        // The first pass freed a sixteenth of the budget from the oldest
        // samples; the rest is as appended.
        const Column c = column(h);
        // Each sample gone was one of a pair, so as many pairs were thinned as samples are
        // missing. A sixteenth of 1000 is 62.5, hence at least 62 pairs, and the upper limit of
        // 125 keeps a pass from taking much more.
        const std::size_t pairs = i - c.t.size();
        QVERIFY(pairs >= 1000 / 16);
        QVERIFY(pairs < 1000 / 8);
        // A thinned pair keeps its first sample, and after the pairs the index lags by one for
        // each of them. With 63 pairs, entry 62 is at 20 * 62 = 1240 and entry 63 at 10 * (63 +
        // 63) = 1260.
        for (std::size_t k = 0; k < c.t.size(); ++k)
            QCOMPARE(c.t[k], std::int64_t(k < pairs ? 20 * k : 10 * (k + pairs)));
        // A pass goes on where the last one stopped.
        const std::int64_t front = c.t[pairs];
        // Appends until the count no longer grows, which is when the second pass has run.
        for (std::size_t n = 0; h.sampleCount() > n; ++i) {
            n = h.sampleCount();
            h.append(i * 10, {{s, double(i)}});
        }
        const Column d = column(h);
        // The samples left by the first pass are untouched, and the ones right after them have
        // gone from 10 to 20 ms apart.
        QCOMPARE(std::vector<std::int64_t>(d.t.begin(), d.t.begin() + std::ptrdiff_t(pairs)),
            std::vector<std::int64_t>(c.t.begin(), c.t.begin() + std::ptrdiff_t(pairs)));
        QCOMPARE(d.t[pairs + 1] - d.t[pairs], std::int64_t(20));
        QCOMPARE(d.t[pairs], front);
    }

    void jsonHoldsTheRange_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QByteArray>("tracks");
        // The casts give the type the column was declared with: QTest checks it, and qint64 need
        // not be the same type as std::int64_t.
        QTest::newRow("all")
            << qint64(never) << qint64(ever)
            << QByteArray(
                   R"([{"s":[0,1],"t":[1000,2000,3000],"v":[[1,null,3],[4,5,6]]},{"s":[2],"t":[2500],"v":[[7]]}])");
        QTest::newRow("after from, up to to")
            << qint64(1000) << qint64(3000)
            << QByteArray(R"([{"s":[0,1],"t":[2000,3000],"v":[[null,3],[5,6]]},{"s":[2],"t":[2500],"v":[[7]]}])");
        QTest::newRow("a track without samples left out")
            << qint64(2000) << qint64(2999) << QByteArray(R"([{"s":[2],"t":[2500],"v":[[7]]}])");
        QTest::newRow("nothing new") << qint64(3000) << qint64(ever) << QByteArray("[]");
    }
    void jsonHoldsTheRange()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QByteArray, tracks);
        TrendHistory h;
        play(h, "1000:0=1,1=4 2000:0=nan,1=5 2500:2=7 3000:0=3,1=6");
        const QJsonObject json = parsed(h.toJson(from, to));
        QCOMPARE(QJsonDocument(json.value("tracks").toArray()).toJson(QJsonDocument::Compact), tracks);
        // First, last and the series list describe the whole history whatever range was asked for,
        // even when no track is returned.
        QCOMPARE(json.value("first").toInt(), 1000);
        QCOMPARE(json.value("last").toInt(), 3000);
        QCOMPARE(json.value("series").toArray().size(), 4);
    }

    void jsonSeriesAndIncrementalReads()
    {
        TrendHistory h;
        const QString label = QString::fromUtf8("Near \"Rx\"\\ power\t\xce\xbc");
        const int a = h.series({"a", label, "dBm"});
        const int b = h.series({"b", "B", ""});
        // A known id gives back its index and leaves label and unit as first given, which the next
        // comparison confirms.
        QCOMPARE(h.series({"a", "other", "x"}), a);
        const QJsonObject first = parsed(h.toJson(never, ever));
        QCOMPARE(first.value("series").toArray()[0].toObject(),
            (QJsonObject{{"id", "a"}, {"label", label}, {"unit", "dBm"}}));
        QCOMPARE(first.value("first").toInt(), 0);
        // The page reads from the last time it saw: together, every sample once.
        std::int64_t seen = never;
        int read = 0;
        for (int i = 0; i < 50; ++i) {
            h.append(1000 + i * 300, {{a, i}});
            if (i % 3 == 0)
                h.append(1000 + i * 300 + 7, {{b, -i}});
            // Round 0 reads 1000 and 1007 and remembers 1007; round 4 then gets 1300, 1600, 1900,
            // 1907 and 2200. The lower end is left out, so the remembered sample does not come
            // twice.
            if (i % 4 == 0) {
                const QJsonObject json = parsed(h.toJson(seen, ever));
                for (const auto track : json.value("tracks").toArray())
                    read += track.toObject().value("t").toArray().size();
                seen = std::int64_t(json.value("last").toDouble());
            }
        }
        // Round 49 comes after the last read in round 48, so its sample is fetched here, for a
        // total of 50 + 17 = 67.
        for (const auto track : parsed(h.toJson(seen, ever)).value("tracks").toArray())
            read += track.toObject().value("t").toArray().size();
        QCOMPARE(std::size_t(read), h.sampleCount());
    }

    void csvRowsAndCells_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("all") << QStringList() << qint64(never) << qint64(ever) << QByteArray(csvHeader) + csvRows;
        // Unlike the JSON, the CSV includes its lower end, so a range of one instant gives that
        // row.
        QTest::newRow("both ends in") << QStringList() << qint64(t2) << qint64(t2)
                                      << QByteArray(csvHeader) + "2026-01-15T10:00:02.000+01:00,-3.5,,12345678\r\n";
        // The unknown x is skipped and the second c adds no column.
        QTest::newRow("chosen series, in their order")
            << QStringList{"c", "x", "a", "c"} << qint64(never) << qint64(ever)
            << QByteArray("time,Errors,Near Rx power (dBm)\r\n"
                          "2026-01-15T10:00:00.250+01:00,,-3.25\r\n"
                          "2026-01-15T10:00:02.000+01:00,12345678,-3.5\r\n"
                          "2026-07-01T14:30:00.005+02:00,0.001,\r\n");
        // The sample at t1 has only a and b, so it gives no row at all, not one with an empty
        // cell.
        QTest::newRow("only series not read there")
            << QStringList{"c"} << qint64(never) << qint64(t1) << QByteArray("time,Errors\r\n");
    }
    void csvRowsAndCells()
    {
        QFETCH(QStringList, ids);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QByteArray, csv);
        const TrendHistory h = csvHistory();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(h.writeCsv(out, from, to, ids));
        QCOMPARE(out.data(), csv);
    }

    void csvTimesReadBackAsTheSampleTimes()
    {
        TrendHistory h;
        const int s = h.series({"s", "S", ""});
        // Across the autumn change, and before 1970.
        const std::int64_t times[] = {-86400000 * 400LL - 1, utc(2026, 10, 25, 0, 59, 59, 999),
            utc(2026, 10, 25, 1, 0, 0, 0), utc(2026, 10, 25, 1, 30, 0, 0)};
        // The times rise, as a track drops earlier ones. The first is 400 days and 1 ms before
        // 1970, so its milliseconds must come out as 999, not as a negative rest.
        for (const std::int64_t t : times)
            h.append(t, {{s, 1}});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(h.writeCsv(out, never, ever));
        const QList<QByteArray> lines = out.data().split('\n');
        QCOMPARE(lines.size(), 2 + int(std::size(times)));
        for (std::size_t k = 0; k < std::size(times); ++k) {
            const QString cell = QString::fromLatin1(lines[int(k) + 1].split(',')[0]);
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(times[k]);
            QCOMPARE(cell, local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs));
            QCOMPARE(QDateTime::fromString(cell, Qt::ISODateWithMs).toMSecsSinceEpoch(), times[k]);
        }
        // The clock goes from 02:59:59.999 at +02:00 back to 02:00 at +01:00, so only the offset
        // tells the two passes through that hour apart. The carriage return is left over from
        // splitting at the line feed.
        QVERIFY(lines[2].endsWith("+02:00,1\r"));
        QVERIFY(lines[3].endsWith("+01:00,1\r"));
    }

    void csvGoesToARealFile()
    {
        const TrendHistory h = csvHistory();
        QTemporaryDir dir;
        QFile file(dir.filePath("trends.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(h.writeCsv(file, never, ever));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(csvHeader) + csvRows);
        file.close();

        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!h.writeCsv(file, never, ever));
        // Opening /dev/full succeeds, but writes to it fail for lack of space. QFile buffers, so
        // the failure may show only when the data is flushed, and it has to be reported all the
        // same.
        QFile full("/dev/full");
        QVERIFY(full.open(QIODevice::WriteOnly));
        QVERIFY(!h.writeCsv(full, never, ever));
    }
};

QTEST_GUILESS_MAIN(TrendHistoryTest)
#include "trendhistory_test.moc"
