// The log viewer's reading of a continuous log (bench/make_log.py writes
// one): the time from opening the file to the last sample in the history,
// of which the page's JSON of the whole history, and the memory of the
// program's process and its web engine processes while it reads (their RSS
// summed, sampled every 100 ms; the peak). Runs under Xvfb:
//   tests/xvfb.sh bench_trendlog FILE...
// and prints one line a file.

#include "trendhistory.h"
#include "trendsampler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>


#include <cstdio>
#include <limits>

namespace {

// RSS in bytes of a process from /proc/<pid>/statm.
qint64 rssOf(const QString& pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// This process and its descendants (the web engine's processes).
qint64 treeRss()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    QStringList tree{self};
    qint64 total = 0;
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (int round = 0; round < 3; ++round) {
        for (const QString& pid : all) {
            if (tree.contains(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const int close = text.lastIndexOf(')');
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (fields.size() > 1 && tree.contains(QString::fromLatin1(fields[1])))
                tree << pid;
        }
    }
    for (const QString& pid : tree)
        total += rssOf(pid);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_trendlog FILE...\n");
        return 2;
    }
    TrendSampler sampler;
    int failures = 0;
    {
        // The program at rest with its sampler page: what reading adds is above this.
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.log"));
        QFile(empty).open(QIODevice::WriteOnly);
        QEventLoop loop;
        const auto done = QObject::connect(&sampler, &TrendSampler::logLoaded, &loop, &QEventLoop::quit);
        if (sampler.openLog(QStringLiteral("372-KMX"), empty))
            loop.exec();
        QObject::disconnect(done);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("at rest: all processes %.0f MB\n", treeRss() / 1e6);
    }
    for (const QString& file : files) {
        qint64 peak = 0;
        QTimer memory;
        QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, treeRss()); });
        memory.start(100);
        QElapsedTimer clock;
        QString summary;
        QEventLoop loop;
        const auto done = QObject::connect(&sampler, &TrendSampler::logLoaded, [&](const QString& s) {
            summary = s;
            loop.quit();
        });
        clock.start();
        QString error;
        if (!sampler.openLog(QStringLiteral("372-KMX"), file, &error)) {
            std::fprintf(stderr, "bench_trendlog: %s\n", qPrintable(error));
            ++failures;
            continue;
        }
        loop.exec();
        const qint64 readMs = clock.elapsed();
        QElapsedTimer jsonClock;
        jsonClock.start();
        const QByteArray json = sampler.logHistory().toJson(0, std::numeric_limits<std::int64_t>::max());
        const qint64 jsonMs = jsonClock.elapsed();
        peak = std::max(peak, treeRss());
        QObject::disconnect(done);
        memory.stop();
        const QJsonObject s = QJsonDocument::fromJson(summary.toUtf8()).object();
        std::printf("%s: %.1f MB, %lld records, %lld damaged: read in %.2f s, JSON of the whole history %lld ms "
                    "(%.1f MB); %zu samples, history %.1f MB; peak memory of all processes %.0f MB\n",
                    qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size() / 1e6,
                    qint64(s.value(QStringLiteral("records")).toDouble()),
                    qint64(s.value(QStringLiteral("damaged")).toDouble()), readMs / 1000.0, jsonMs, json.size() / 1e6,
                    sampler.logHistory().sampleCount(), sampler.logHistory().bytes() / 1e6, peak / 1e6);
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
