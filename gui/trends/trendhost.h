#pragma once

// The application's object on a trend sampler page's channel, registered
// as "trendhost". Signals reach the page's handlers; the page calls the
// slots. It only carries texts: TrendSampler gives them meaning.

#include <QObject>
#include <QString>

class TrendHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // To the page: replies to decode, [[module, timeMs, replyText], ..].
    void feed(QString batchJson);
    // To the page: whole lines of a log; "" starts a new log.
    void logChunk(int job, QString text);

    // From the page, re-emitted for TrendSampler.
    void pageCommands(QString commandsJson);
    void pageReady(QString seriesJson);
    void pageSamples(QString json);
    void pageLogResult(int job, QString json);

public slots:
    void commands(QString commandsJson) { emit pageCommands(commandsJson); }
    void ready(QString seriesJson) { emit pageReady(seriesJson); }
    void samples(QString json) { emit pageSamples(json); }
    void logResult(int job, QString json) { emit pageLogResult(job, json); }
};
