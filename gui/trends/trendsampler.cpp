/*
 * Hands module replies and log text to a hidden web page per board family and files the decoded
 * samples that come back into histories. Live data runs from feed and gap through queue into the
 * family's pending batch, which flush passes to the page; onPageSamples routes the answers by
 * module id. A log uses the same page: openLog starts it, pumpLog sends chunks, and each
 * onLogResult pulls the next until finishLog sums up. Neither path sends anything before
 * onPageReady has the page's series list, because samples name their series by position in it.
 */
#include "trendsampler.h"

#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "trendhost.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Replies arriving within this time reach the page as one JSON batch instead of one channel
// message each.
constexpr int FlushIntervalMs = 200;
// Replies kept for a sampler page that is not ready yet (a renderer that
// starts slowly or again); the oldest go first.
constexpr int MaxPendingReplies = 20000;
// One read of the log, 1,048,576 bytes. A chunk sent can be longer, since the unfinished line of
// the read before goes in front of it.
constexpr qint64 LogChunkBytes = 1 << 20;
constexpr int FollowIntervalMs = 1000;
// Bounds the memory a file without line ends can take. The check comes after each read: 16 full
// reads make exactly the limit and pass, the 17th exceeds it.
constexpr int MaxLineBytes = 16 << 20;

const QString FamilyKmx = QStringLiteral("372-KMX");

QByteArray jsonString(const QString& text)
{
    // A one-element array, then the brackets cut: QJsonDocument escapes for us.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a the array is ["a"], 5 bytes; 3 bytes from position 1 leave "a" with its
    // quotes.
    return array.mid(1, array.size() - 2);
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The last line end (LF or CR) in bytes, -1 for none.
int lastLineEnd(const QByteArray& bytes)
{
    for (int i = bytes.size() - 1; i >= 0; --i) {
        if (isLineEnd(bytes[i]))
            return i;
    }
    return -1;
}

// Lines read for the page, which splits them at LF: a CR that ends a line
// alone becomes LF, and a line with a NUL byte in it (a block of them is
// what a power loss leaves) is cut out and counted, as the page counts a
// line it cannot read. The lines after it stay.
void prepareLines(QByteArray& chunk, qint64& damaged)
{
    // CR LF pairs stay as they are: "a\rb\r\n" becomes "a\nb\r\n". A CR that is the chunk's last
    // byte counts as alone, because the byte after it is not here to be seen.
    for (int cr = chunk.indexOf('\r'); cr >= 0; cr = chunk.indexOf('\r', cr + 1)) {
        if (cr + 1 >= chunk.size() || chunk[cr + 1] != '\n')
            chunk[cr] = '\n';
    }
    int nul = chunk.indexOf('\0');
    if (nul < 0)
        return;
    QByteArray kept;
    kept.reserve(chunk.size());
    int from = 0;
    // In "ab\nc\0d\nef" the NUL is at 4, so start goes back to 3 and end is 7: "ab\n" is copied,
    // one line is counted, and "ef" follows after the loop. The search resumes behind the line, so
    // several NULs in one line count once.
    while (nul >= 0) {
        int start = nul;
        // Stopping at from keeps bytes already copied or cut from being taken a second time.
        while (start > from && chunk[start - 1] != '\n')
            --start;
        int end = chunk.indexOf('\n', nul);
        end = end < 0 ? chunk.size() : end + 1;
        kept.append(chunk.constData() + from, start - from);
        ++damaged;
        from = end;
        nul = chunk.indexOf('\0', from);
    }
    kept.append(chunk.constData() + from, chunk.size() - from);
    chunk.swap(kept);
}

} // namespace

// Both timers are only prepared here. queue starts the flush timer, and finishLog or setFollowLog
// the follow timer.
TrendSampler::TrendSampler(QObject* parent) : QObject(parent)
{
    flushTimer_.setInterval(FlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &TrendSampler::flush);
    followTimer_.setInterval(FollowIntervalMs);
    connect(&followTimer_, &QTimer::timeout, this, &TrendSampler::followTick);
}

TrendSampler::~TrendSampler()
{
    // The three objects are made without a parent and held by plain pointers, so they have to be
    // deleted here.
    for (auto& entry : families_) {
        delete entry.second->page; // before the channel it uses
        delete entry.second->channel;
        delete entry.second->host;
    }
}

QString TrendSampler::familyOf(const QString& boardAddress)
{
    if (boardAddress.isEmpty())
        return FamilyKmx;
    // The slash after the name is part of the match, so a folder whose name merely begins with a
    // family's name gives "" and not that family.
    for (const QString& name : {FamilyKmx, QStringLiteral("372-WQN2"), QStringLiteral("372-MCX")}) {
        if (boardAddress.startsWith(QStringLiteral("qrc:/html/") + name + QLatin1Char('/')))
            return name;
    }
    return QString();
}

// ---- modules -------------------------------------------------------------------

void TrendSampler::attach(ModuleManager& manager)
{
    // Modules already there are taken first, then the signals cover later ones. A module that
    // comes both ways is added once, since addModule passes over known ones.
    for (const auto& module : manager.moduleList())
        addModule(module);
    connect(&manager, &ModuleManager::moduleAdded, this, [this](ModuleBasePtr module) { addModule(module); });
    connect(&manager, &ModuleManager::moduleRemoved, this, [this](ModuleBasePtr module) { removeModule(module.get()); });
}

void TrendSampler::addModule(const std::shared_ptr<ModuleBase>& module)
{
    if (!module || modules_.count(module.get()))
        return;
    auto entry = std::make_unique<Module>();
    // Ids start at 1 and are not given out again, so samples that return after a module was
    // removed find no entry and are dropped. The 0 that a missing id reads as matches none either.
    entry->id = nextModuleId_++;
    entry->module = module;
    // The lambdas hold the plain pointer and the entry a weak one, so sampling does not keep a
    // module alive.
    ModuleBase* raw = module.get();
    modules_[raw] = std::move(entry);
    connect(raw, &ModuleBase::datarecvd, this, [this, raw](const QString& text) {
        // The board is looked up at each reply, so after a change of board the next reply already
        // goes to the new family's page.
        const QString board = raw->settings ? QString::fromStdString(raw->settings->board) : QString();
        feed(raw, familyOf(board), text, QDateTime::currentMSecsSinceEpoch());
    });
    connect(raw, &ModuleBase::refreshReplyMissed, this, [this, raw] { gap(raw, QDateTime::currentMSecsSinceEpoch()); });
    connect(raw, &ModuleBase::boardStatusUpdated, this, [this, raw](EBoardStatus status) {
        if (status != EBoardStatus::Connected)
            gap(raw, QDateTime::currentMSecsSinceEpoch());
    });
}

void TrendSampler::removeModule(const ModuleBase* module)
{
    auto it = modules_.find(module);
    if (it == modules_.end())
        return;
    // Time -1 with no text marks that the module leaves the family. A gap also has no text but
    // carries its real time, which keeps the two apart.
    if (!it->second->family.isEmpty())
        queue(family(it->second->family), it->second->id, -1, QString());
    // If the module is already gone, lock gives null and there is nothing to cut: Qt ends a
    // destroyed object's connections itself.
    if (auto shared = it->second->module.lock())
        disconnect(shared.get(), nullptr, this, nullptr);
    modules_.erase(it);
}

TrendSampler::Module* TrendSampler::moduleById(int id)
{
    for (auto& entry : modules_) {
        if (entry.second->id == id)
            return entry.second.get();
    }
    return nullptr;
}

const TrendHistory* TrendSampler::history(const ModuleBase* module) const
{
    // The pointer leads into the module's own entry, so it must not be used after removeModule
    // erases that.
    auto it = modules_.find(module);
    return it == modules_.end() ? nullptr : &it->second->history;
}

void TrendSampler::feed(const ModuleBase* module, const QString& familyName, const QString& reply, std::int64_t timeMs)
{
    auto it = modules_.find(module);
    if (it == modules_.end() || familyName.isEmpty())
        return;
    // Only the 372 boards' replies decode into trends.
    if (!reply.startsWith(QLatin1String("372-KMX\r\n")))
        return;
    Module& m = *it->second;
    // The history goes on across a change of family, but seriesMap must be emptied: its positions
    // refer to the old family's series list. Answers still coming from the old page are dropped in
    // onPageSamples, which compares the family.
    if (m.family != familyName) {
        if (!m.family.isEmpty())
            queue(family(m.family), m.id, -1, QString());
        m.family = familyName;
        m.seriesMap.clear();
    }
    queue(family(familyName), m.id, timeMs, reply);
}

void TrendSampler::gap(const ModuleBase* module, std::int64_t timeMs)
{
    auto it = modules_.find(module);
    // The family is set by the first accepted reply, so a module without one has no series that
    // could have a gap.
    if (it == modules_.end() || it->second->family.isEmpty())
        return;
    // In turn with the replies, so that it falls between the samples around it.
    queue(family(it->second->family), it->second->id, timeMs, QString());
}

std::vector<std::string> TrendSampler::refreshCommands(const QString& familyName)
{
    if (familyName.isEmpty())
        return {};
    return family(familyName).commands;
}

// ---- sampler pages ----------------------------------------------------------------

QWebEnginePage* TrendSampler::samplerPage(const QString& name) const
{
    // Looks up without creating, unlike family(), so that asking for the page does not load it.
    const auto it = families_.find(name);
    return it == families_.end() ? nullptr : it->second->page;
}

TrendSampler::Family& TrendSampler::family(const QString& name)
{
    // The entries are held by pointer and stay until the destructor. The lambdas made in loadPage
    // rely on that, as they keep the entry's address.
    auto& slot = families_[name];
    if (!slot) {
        slot = std::make_unique<Family>();
        slot->name = name;
        loadPage(*slot);
    }
    return *slot;
}

void TrendSampler::loadPage(Family& f)
{
    // The objects and connections are made once. A reload after the renderer ended skips to the
    // load below, otherwise each signal would be handled twice.
    if (!f.page) {
        f.host = new TrendHost;
        f.channel = new QWebChannel;
        f.channel->registerObject(QStringLiteral("trendhost"), f.host);
        f.page = new QWebEnginePage;
        f.page->setWebChannel(f.channel);
        Family* fp = &f;
        connect(f.host, &TrendHost::pageCommands, this, [this, fp](const QString& json) {
            std::vector<std::string> commands;
            for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
                if (!value.toString().isEmpty())
                    commands.push_back(value.toString().toStdString() + "\r\n");
            }
            // A reloaded page tells its commands again; an unchanged list is not announced, so no
            // refresh is planned anew for it.
            if (commands == fp->commands)
                return;
            fp->commands = std::move(commands);
            emit refreshCommandsKnown(fp->name);
        });
        connect(f.host, &TrendHost::pageReady, this, [this, fp](const QString& json) { onPageReady(*fp, json); });
        connect(f.host, &TrendHost::pageSamples, this, [this, fp](const QString& json) { onPageSamples(*fp, json); });
        connect(f.host, &TrendHost::pageLogResult, this,
                [this, fp](int job, const QString& json) { onLogResult(*fp, job, json); });
        connect(f.page, &QWebEnginePage::renderProcessTerminated, this, [this, fp] {
            // Loaded again; its stores come back from the modules' latest replies.
            fp->ready = false;
            // Deferred to the event loop, so the page is not loaded from inside its own
            // termination signal.
            QTimer::singleShot(0, this, [this, fp] { loadPage(*fp); });
        });
    }
    f.page->load(QUrl(QStringLiteral("qrc:/html/") + f.name + QStringLiteral("/trend-sampler.html")));
}

void TrendSampler::onPageReady(Family& f, const QString& seriesJson)
{
    std::vector<TrendHistory::SeriesInfo> series;
    for (const QJsonValue& value : QJsonDocument::fromJson(seriesJson.toUtf8()).array()) {
        const QJsonObject o = value.toObject();
        series.push_back({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("label")).toString(),
                          o.value(QStringLiteral("unit")).toString()});
    }
    // The position in this list is the series index that the page's samples name.
    f.series = std::move(series);
    f.ready = true;
    // What the page's stores held before (a new renderer): time 0 stores without sampling.
    QByteArray seed;
    int seeded = 0;
    for (auto& entry : modules_) {
        Module& m = *entry.second;
        if (m.family != f.name)
            continue;
        if (auto module = m.module.lock()) {
            for (const auto& reply : module->latestReplies()) {
                seed += '[' + QByteArray::number(m.id) + ",0," + jsonString(reply.second) + "],";
                ++seeded;
            }
        }
    }
    if (seeded) {
        // The seed goes in front, so the stores are filled before the waiting replies, which are
        // to be sampled, get decoded.
        f.pending = seed + f.pending;
        f.pendingCount += seeded;
    }
    // openLog sends nothing while the page is still loading; the reading then begins here.
    if (log_.loading && log_.family == f.name)
        pumpLog();
    flush();
}

void TrendSampler::queue(Family& f, int moduleId, std::int64_t timeMs, const QString& text)
{
    if (f.pendingCount >= MaxPendingReplies) {
        const int cut = f.pending.indexOf("],[");
        f.pending = cut >= 0 ? f.pending.mid(cut + 2) : QByteArray();
        --f.pendingCount;
    }
    f.pending += '[' + QByteArray::number(moduleId) + ',' + QByteArray::number(qint64(timeMs)) + ',' + jsonString(text) + "],";
    ++f.pendingCount;
    // A running timer is left alone. Restarting it at each reply would put the flush off for as
    // long as replies keep coming.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void TrendSampler::flush()
{
    bool waiting = false;
    for (auto& entry : families_) {
        Family& f = *entry.second;
        if (f.pendingCount == 0)
            continue;
        // The entries stay and the timer keeps running, so they go out once the page is ready.
        if (!f.ready) {
            waiting = true;
            continue;
        }
        // Every entry ends in a comma, and the last one becomes the closing bracket: [1,5,"a"],
        // turns into [[1,5,"a"]].
        QByteArray batch = '[' + f.pending;
        batch[batch.size() - 1] = ']';
        f.pending.clear();
        f.pendingCount = 0;
        emit f.host->feed(QString::fromUtf8(batch));
    }
    if (!waiting)
        flushTimer_.stop();
}

// flat holds index and value in turn: [0,1.5,2,null] gives 1.5 to series 0 and NaN to series 2. An
// index outside the family's list is skipped together with its value.
void TrendSampler::appendValues(TrendHistory& history, std::vector<int>& map, const Family& f, std::int64_t timeMs,
                                const QJsonArray& flat)
{
    std::vector<std::pair<int, double>> values;
    values.reserve(flat.size() / 2);
    for (int i = 0; i + 1 < flat.size(); i += 2) {
        const int index = flat.at(i).toInt(-1);
        if (index < 0 || index >= int(f.series.size()))
            continue;
        // -1 means not yet entered in this history. A series is entered when its first value
        // comes, so those the module never sends do not appear.
        if (map.size() < f.series.size())
            map.resize(f.series.size(), -1);
        if (map[index] < 0)
            map[index] = history.series(f.series[index]);
        const QJsonValue v = flat.at(i + 1);
        values.emplace_back(map[index], v.isDouble() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN());
    }
    if (!values.empty())
        history.append(timeMs, values);
}

void TrendSampler::onPageSamples(Family& f, const QString& json)
{
    std::vector<const ModuleBase*> grown;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray sample = value.toArray();
        Module* m = moduleById(sample.at(0).toInt());
        if (!m || m->family != f.name)
            continue;
        // A sample is [module id, time, flat values]. Times come as doubles, which hold
        // milliseconds since the epoch exactly.
        appendValues(m->history, m->seriesMap, f, std::int64_t(sample.at(1).toDouble()), sample.at(2).toArray());
        if (auto module = m->module.lock()) {
            if (std::find(grown.begin(), grown.end(), module.get()) == grown.end())
                grown.push_back(module.get());
        }
    }
    // Told after the whole batch is stored and once per module, however many of its samples were
    // in it.
    for (const ModuleBase* module : grown)
        emit samplesAdded(module);
}

// ---- logs ---------------------------------------------------------------------------

bool TrendSampler::openLog(const QString& familyName, const QString& path, QString* errorText)
{
    followTimer_.stop();
    if (log_.file.isOpen())
        log_.file.close();
    log_.file.setFileName(path);
    log_.summary.clear();
    // A failed open leaves the earlier log's history in place and emits no logLoaded; the caller
    // gets the reason from errorText or logSummary.
    if (!log_.file.open(QIODevice::ReadOnly)) {
        const QString error =
            QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), log_.file.errorString());
        if (errorText)
            *errorText = error;
        log_.loading = false;
        const QJsonObject summary{{QStringLiteral("file"), QDir::toNativeSeparators(path)},
                                  {QStringLiteral("records"), 0},
                                  {QStringLiteral("damaged"), 0},
                                  {QStringLiteral("first"), 0},
                                  {QStringLiteral("last"), 0},
                                  {QStringLiteral("error"), error}};
        log_.summary = QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact));
        return false;
    }
    // The new number lets onLogResult drop answers to chunks of an earlier log that are still on
    // their way.
    ++log_.job;
    log_.history.clear();
    log_.seriesMap.clear();
    log_.family = familyName.isEmpty() ? FamilyKmx : familyName;
    log_.path = path;
    log_.size = log_.file.size();
    log_.loading = true;
    log_.inFlight = 0;
    log_.rest.clear();
    log_.skipLine = false;
    log_.records = log_.damaged = 0;
    log_.error.clear();
    emit logProgress(0);
    Family& f = family(log_.family);
    if (f.ready) {
        // A new log: the page's log store starts empty.
        emit f.host->logChunk(log_.job, QString());
        // The starting chunk counts as one of the two in flight, so a single text chunk follows
        // until the page answers.
        ++log_.inFlight;
        pumpLog();
    }
    return true;
}

bool TrendSampler::logExhausted() const
{
    // With follow on, an unended last line is left to wait for its writer; without it that line
    // still has to be sent.
    return log_.file.atEnd() && (log_.rest.isEmpty() || follow_);
}

bool TrendSampler::sendLogChunk()
{
    Family& f = family(log_.family);
    if (!f.ready || !log_.file.isOpen())
        return false;
    // Lines that all go (blank, or NUL bytes) send nothing: the next read follows.
    for (;;) {
        QByteArray chunk;
        chunk.swap(log_.rest);
        int lastNewline = -1;
        bool readNothing = false;
        for (;;) {
            QByteArray read = log_.file.read(LogChunkBytes);
            readNothing = read.isEmpty();
            if (log_.skipLine) {
                // The end of a line already counted as damaged.
                int end = 0;
                while (end < read.size() && !isLineEnd(read[end]))
                    ++end;
                if (end == read.size()) {
                    if (read.isEmpty() || log_.file.atEnd())
                        break;
                    continue;
                }
                log_.skipLine = false;
                // What follows the overlong line's end is ordinary text again and is kept.
                read.remove(0, end + 1);
            }
            const int newline = lastLineEnd(read);
            // The position is counted in the joined chunk: with 10 bytes gathered and a line end
            // at 2 in this read it is 12. So it has to be taken before read is appended.
            if (newline >= 0)
                lastNewline = chunk.size() + newline;
            chunk += read;
            if (lastNewline >= 0 || read.isEmpty() || log_.file.atEnd())
                break;
            if (chunk.size() > MaxLineBytes) {
                // No line is this long: what there is counts as one damaged
                // line, and the rest of it up to its end is passed over.
                ++log_.damaged;
                log_.skipLine = true;
                chunk.clear();
            }
        }
        const bool keepTail = !log_.file.atEnd() || follow_;
        if (keepTail) {
            // Whole lines only; the rest waits for the next read (or the writer).
            log_.rest = chunk.mid(lastNewline + 1);
            // For "a\nbc" the last end is at 1: "bc" waits and "a\n" is sent. With no line end the
            // position is -1, so everything waits and the chunk becomes empty.
            chunk.truncate(lastNewline + 1);
        }
        // Done after the tail is cut off, so a damaged line spread over two reads is counted once,
        // when it is whole.
        prepareLines(chunk, log_.damaged);
        if (!chunk.trimmed().isEmpty()) {
            // With its size: fromUtf8 of the array alone would end at a NUL byte.
            emit f.host->logChunk(log_.job, QString::fromUtf8(chunk.constData(), chunk.size()));
            ++log_.inFlight;
            return true;
        }
        if (readNothing || log_.file.atEnd())
            return false;
    }
}

void TrendSampler::pumpLog()
{
    // Two chunks on their way: the page decodes one while the next is read.
    while (log_.inFlight < 2 && !logExhausted() && sendLogChunk()) {
    }
    // The totals come with the page's answers, so the end must wait until none is outstanding.
    // Lines read later by following do not finish the log again, as loading is then false.
    if (log_.loading && log_.inFlight == 0 && logExhausted())
        finishLog();
}

void TrendSampler::onLogResult(Family& f, int job, const QString& json)
{
    if (job != log_.job || f.name != log_.family)
        return; // an earlier log's
    if (log_.inFlight > 0)
        --log_.inFlight;
    const QJsonObject result = QJsonDocument::fromJson(json.toUtf8()).object();
    // Each answer counts its own chunk only, so the numbers are added up. damaged also holds the
    // lines already cut out before sending.
    log_.records += qint64(result.value(QStringLiteral("records")).toDouble());
    log_.damaged += qint64(result.value(QStringLiteral("damaged")).toDouble());
    if (result.contains(QStringLiteral("error")))
        log_.error = result.value(QStringLiteral("error")).toString();
    const QJsonArray samples = result.value(QStringLiteral("samples")).toArray();
    for (const QJsonValue& value : samples) {
        const QJsonArray sample = value.toArray();
        appendValues(log_.history, log_.seriesMap, f, std::int64_t(sample.at(0).toDouble()), sample.at(1).toArray());
    }
    if (!samples.isEmpty())
        emit samplesAdded(nullptr);
    // An empty log would divide by zero. Otherwise half the bytes read give 500; the cap at 999
    // leaves 1000 to finishLog and also holds when the file has grown beyond its size at opening.
    if (log_.loading && log_.size > 0)
        emit logProgress(int(std::min<qint64>(999, log_.file.pos() * 1000 / log_.size)));
    // Each answer frees a place, and this call fills it; nothing else keeps the reading going
    // while a log loads.
    pumpLog();
}

void TrendSampler::finishLog()
{
    log_.loading = false;
    // Damaged lines without a single record mean that the file is something else. An error the
    // page reported itself takes precedence.
    if (log_.records == 0 && log_.damaged > 0 && log_.error.isEmpty())
        log_.error = QStringLiteral("This file is not a continuous log.");
    emit logProgress(1000);
    QJsonObject summary{{QStringLiteral("file"), QDir::toNativeSeparators(log_.path)},
                        {QStringLiteral("records"), double(log_.records)},
                        {QStringLiteral("damaged"), double(log_.damaged)},
                        {QStringLiteral("first"), double(log_.history.firstTime())},
                        {QStringLiteral("last"), double(log_.history.lastTime())},
                        {QStringLiteral("error"), log_.error}};
    // Stored before the signal, so a receiver that asks logSummary gets the same text.
    log_.summary = QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact));
    emit logLoaded(log_.summary);
    if (follow_)
        followTimer_.start();
}

// While a log is loading only the flag is set, and finishLog starts the timer. The file stays open
// after loading, so following can also be switched on later.
void TrendSampler::setFollowLog(bool on)
{
    follow_ = on;
    if (!on)
        followTimer_.stop();
    else if (log_.file.isOpen() && !log_.loading)
        followTimer_.start();
}

void TrendSampler::followTick()
{
    if (log_.loading || log_.inFlight > 0 || !log_.file.isOpen())
        return;
    // A position of 5000 in a file now 1200 bytes long shows that it shrank. Reading anew also
    // empties the history, so old samples do not mix with new ones.
    if (log_.file.size() < log_.file.pos()) {
        // The file was cut short or replaced: read it again from the start.
        openLog(log_.family, log_.path);
        return;
    }
    pumpLog();
}
