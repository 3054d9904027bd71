#pragma once

// Samples the trend series of every module, whether a page shows it or
// not, and reads continuous logs for the log viewer.
//
// The decoding is the pages' own: for each board family in use a page
// without a view (qrc:/html/<family>/trend-sampler.html) runs the family's
// decoder scripts. Every reply of a module goes there in batches; the
// samples come back into the module's TrendHistory, which lives here, so
// the history outlasts page changes and renderer restarts. A sampler page
// whose renderer ends is loaded again and given each module's latest
// replies, so its stores are whole again.
//
// A log is read in chunks of whole lines into one log history; with
// follow on, lines that a running recording appends are read every second.

#include "trendhistory.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ModuleBase;
class ModuleManager;
class QWebChannel;
class QWebEnginePage;
class TrendHost;

class TrendSampler : public QObject {
    Q_OBJECT
public:
    explicit TrendSampler(QObject* parent = nullptr);
    ~TrendSampler() override;

    // "372-KMX", "372-WQN2" or "372-MCX" for a board page address
    // ("qrc:/html/372-WQN2/main-view.html"); "372-KMX" when no board has
    // been chosen; "" for pages of no family.
    static QString familyOf(const QString& boardAddress);

    // Samples the manager's modules, and those it adds, until it removes them.
    void attach(ModuleManager& manager);
    void addModule(const std::shared_ptr<ModuleBase>& module);
    void removeModule(const ModuleBase* module);

    // One reply text of a module ("<model>\r\n<command><data>"), read at timeMs.
    void feed(const ModuleBase* module, const QString& family, const QString& reply, std::int64_t timeMs);
    // The module did not answer at timeMs (a read timed out, the connection
    // went): its series have a gap there.
    void gap(const ModuleBase* module, std::int64_t timeMs);

    // The commands ("...\r\n") that read every page the family's series
    // decode, in the order to send them; empty until the family's sampler
    // page has told them (it is loaded if need be; refreshCommandsKnown
    // follows).
    std::vector<std::string> refreshCommands(const QString& family);

    // The module's live history; null when it has none yet.
    const TrendHistory* history(const ModuleBase* module) const;
    const TrendHistory& logHistory() const { return log_.history; }

    // Starts reading a log (replacing the one read before); logProgress
    // follows, then logLoaded. False when the file cannot be opened (the
    // reason in errorText).
    bool openLog(const QString& family, const QString& path, QString* errorText = nullptr);
    void setFollowLog(bool on);
    bool logLoading() const { return log_.loading; }
    // The summary logLoaded gave for the log opened last, or the one of an
    // open that failed (its reason in "error"); "" while it is read and
    // before any, so that a page shown afterwards learns it too.
    QString logSummary() const { return log_.summary; }

    // The sampler page of a family, null before a module or log of the
    // family needed it (for the renderer's pid in diagnostics and tests).
    QWebEnginePage* samplerPage(const QString& family) const;

signals:
    // A module's history has new samples (module null: the log's).
    void samplesAdded(const ModuleBase* module);
    void refreshCommandsKnown(QString family);
    void logProgress(int permille);
    // {"file":..,"records":n,"damaged":n,"first":ms,"last":ms,"error":".."}
    void logLoaded(QString summaryJson);

private:
    struct Family {
        QString name;
        QWebEnginePage* page = nullptr;
        QWebChannel* channel = nullptr;
        TrendHost* host = nullptr;
        bool ready = false;
        std::vector<TrendHistory::SeriesInfo> series;
        std::vector<std::string> commands;
        QByteArray pending; // "[module,time,text]," entries waiting for the next batch
        int pendingCount = 0;
    };
    struct Module {
        int id = 0;
        std::weak_ptr<ModuleBase> module;
        QString family;
        TrendHistory history;
        std::vector<int> seriesMap; // the family's series index -> history index
    };
    struct Log {
        TrendHistory history;
        std::vector<int> seriesMap;
        QString family;
        QString path;
        QFile file;
        qint64 size = 0;
        int job = 0;
        bool loading = false;
        int inFlight = 0; // chunks sent, not yet answered
        QByteArray rest; // a line not yet ended
        bool skipLine = false; // the rest of an overlong line, counted already, is passed over
        qint64 records = 0;
        qint64 damaged = 0;
        QString error;
        QString summary;
    };

    Family& family(const QString& name);
    void loadPage(Family& f);
    void onPageReady(Family& f, const QString& seriesJson);
    void onPageSamples(Family& f, const QString& json);
    void onLogResult(Family& f, int job, const QString& json);
    void flush();
    void queue(Family& f, int moduleId, std::int64_t timeMs, const QString& text);
    Module* moduleById(int id);
    static void appendValues(TrendHistory& history, std::vector<int>& map, const Family& f, std::int64_t timeMs,
                             const QJsonArray& flat);
    bool sendLogChunk();
    void pumpLog();
    bool logExhausted() const;
    void finishLog();
    void followTick();

    std::map<QString, std::unique_ptr<Family>> families_;
    std::map<const ModuleBase*, std::unique_ptr<Module>> modules_;
    int nextModuleId_ = 1;
    QTimer flushTimer_;
    Log log_;
    bool follow_ = false;
    QTimer followTimer_;
};
