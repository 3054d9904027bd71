/*
 * Passes a web page's calls on to the connected module, the project, the desktop and the trend
 * sampler, and turns their notices into signals for the page. One module is connected at a time;
 * letting go of it first relocks what a running command list may have unlocked and drops
 * unfinished saves. Files follow a fixed order: the save dialog records a path, fopen or fopen_log
 * accepts only such a path, then come fwrite and fclose. The page's refresh list is remembered
 * apart from the trend reads added to it, so it can be planned again and empty replies to added
 * reads stay hidden.
 */
#include "htmlcomms.h"

#include "portdescription.h"

#include "appprojects.h"
#include "ibridgehost.h"
#include "pagedialogs.h"
#include "projectsettings.h"
#include "modulesettings.h"
#include "trendsampler.h"

#include "console/messages.h"
#include "pagelog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QDateTime>
#include <QMetaMethod>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include <unistd.h>

const QString HtmlComms::DialogsGroup = QStringLiteral("dialogs");

namespace {

// A text as a JSON string, quotes included.
QString jsonString(const QString& text)
{
    // For COM1 the array is ["COM1"], 8 characters; 6 characters from position 1 leave the name
    // with its quotes.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// Null while there is no bridge host, so each caller tests the answer before using it.
std::shared_ptr<AppProjects> projects()
{
    const auto host = IBridgeHost::instance();
    return host ? host->appProjects() : nullptr;
}

QWidget* hostWindow()
{
    const auto host = IBridgeHost::instance();
    return host ? host->hostWindow() : nullptr;
}

// Keeps events flowing (the module's replies, the page's calls) until done()
// or until timeoutMs have passed; answers done().
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    // done() has no signal of its own, so it is asked at every tick. The time limit is looked at
    // only then too, and can be overrun by a tick.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    tick.start(10);
    loop.exec();
    // Asked once more, so a condition met just as the time ran out still counts.
    return done();
}

const char* const StillSavingTitle = "Settings Not Yet Saved";
const char* const StillSavingText =
    "The module has not yet taken all of the settings being saved to it. If the program closes now, "
    "some settings may be left unwritten; it locks the board again before it closes.\n\nClose anyway?";

} // namespace

HtmlComms::HtmlComms(QObject* parent) : QObject(parent), dialogs_(PageDialogs::create()) {}

// The open logs close with their files; a save never closed is given up
// (QSaveFile leaves the file it was to replace as it was).
HtmlComms::~HtmlComms() = default;

void HtmlComms::setDialogs(std::shared_ptr<IPageDialogs> dialogs)
{
    // A null argument brings back the default dialogs, so dialogs_ can be used elsewhere without a
    // check.
    dialogs_ = dialogs ? std::move(dialogs) : PageDialogs::create();
}

void HtmlComms::connectModule(ModuleBase* module)
{
    // Runs before the null test, so passing null is a way to let go of the current module.
    disconnectModule();
    if (!module)
        return;
    module_ = module;
    // Direct, so the receiver has run before emit returns. request_setting needs that for its
    // answer, and onSetProperty for the value behind a plain pointer, which is not copied on the
    // way.
    const auto direct = Qt::DirectConnection;
    // Kept one by one, so disconnectModule cuts just these and leaves the trend sampler's
    // connections alone.
    moduleConnections_ = {
        connect(module, &ModuleBase::readrecvd, this, &HtmlComms::on_readrecvd, direct),
        connect(module, &ModuleBase::datarecvd, this, &HtmlComms::on_datarecvd, direct),
        connect(module, &ModuleBase::boardStatusUpdated, this, &HtmlComms::on_boardStatus, direct),
        connect(module, &ModuleBase::portStatus, this, &HtmlComms::on_portStatus, direct),
        connect(module, &ModuleBase::portsUpdated, this, &HtmlComms::on_portsUpdated, direct),
        connect(module, &ModuleBase::showInfoMsg, this, &HtmlComms::onShowInfoMsg, direct),
        connect(module, &ClientDevice::setProperty, this, &HtmlComms::onSetProperty, direct),
        connect(this, &HtmlComms::execcmd, module, &ModuleBase::on_execcmd, direct),
        connect(this, &HtmlComms::flushcmd, module, &ModuleBase::on_flushcmd, direct),
        connect(this, &HtmlComms::setting_requested, module, &ModuleBase::onSettingRequested, direct),
        connect(this, &HtmlComms::setting_updated, module, &ModuleBase::onSettingUpdated, direct),
        connect(this, &HtmlComms::startDataRefresh, module, &ModuleBase::onStartDataRefresh, direct),
        connect(this, &HtmlComms::stopDataRefresh, module, &ModuleBase::onStopDataRefresh, direct),
        connect(this, &HtmlComms::portSelected, module, &ModuleBase::onSetSerialPort, direct),
        connect(this, &HtmlComms::portBaudRate, module, &ModuleBase::onSetBaudRate, direct),
        connect(this, &HtmlComms::screenUpdated, module, &ModuleBase::onScreenSet, direct),
    };
}

void HtmlComms::disconnectModule()
{
    // The page that runs a list goes with the module: lock its boards first.
    abandonCommandList();
    abandonSaves();
    // Not before this point: the relocks sent by abandonCommandList travel over these very
    // connections and would reach no module once they are cut.
    for (const auto& connection : qAsConst(moduleConnections_))
        disconnect(connection);
    moduleConnections_.clear();
    module_.clear();
    // With the remembered list empty, commands a sampler page tells later do not start a refresh
    // on the next module.
    pageRefresh_.clear();
    addedReads_.clear();
}

// ---- command lists ------------------------------------------------------------

void HtmlComms::begin_command_list(QString relockCommands)
{
    // A list begun while another runs (the page gave up on it) keeps the
    // other's relocks too: either may have unlocked a board.
    for (const QJsonValue& value : QJsonDocument::fromJson(relockCommands.toUtf8()).array()) {
        // Each command is kept once, in order of arrival: a list with relocks A and B followed by
        // one with B and C leaves A, B, C.
        const QString command = value.toString();
        if (!command.isEmpty() && !relocks_.contains(command))
            relocks_ << command;
    }
    commandListRunning_ = true;
}

void HtmlComms::end_command_list()
{
    // The list came to its own end, so its relocks are forgotten and not sent.
    commandListRunning_ = false;
    relocks_.clear();
}

void HtmlComms::abandonCommandList()
{
    if (!commandListRunning_)
        return;
    qDebug().noquote() << "HtmlComms: a command list was cut short; locking again:"
                       << relocks_.join(QStringLiteral(", ")).simplified();
    // Copied because end_command_list empties relocks_. Ending the list before sending also means
    // that a second call in the meantime finds nothing running and sends nothing twice.
    const QStringList relocks = relocks_;
    end_command_list();
    // Set before the commands go out, so that a reply arriving while they are being sent is
    // already ticked off by on_datarecvd.
    relocksPending_ = relocks;
    // Straight to the module, past any hold on the page's own commands.
    for (const QString& command : relocks)
        emit execcmd(command);
}

// Answers whether the window may close. It waits up to waitMs for the list to end by itself, then
// asks the user; after a yes it cuts the list short and waits up to relockWaitMs for the boards to
// answer.
bool HtmlComms::settleCommandList(int waitMs, int relockWaitMs)
{
    if (!commandListRunning_)
        return true;
    qDebug() << "HtmlComms: waiting up to" << waitMs << "ms for the command list to end";
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const bool ended = processEventsUntil([this] { return !commandListRunning_; }, waitMs);
    QGuiApplication::restoreOverrideCursor();
    if (ended)
        return true;
    const bool closeAnyway = dialogs_->confirm(hostWindow(), tr(StillSavingTitle), tr(StillSavingText));
    // It may have ended while the question was shown.
    if (!commandListRunning_)
        return true;
    // The user stays: nothing is cut short, and the list goes on as before.
    if (!closeAnyway)
        return false;
    // The page must not carry the list on (and unlock the next card) while
    // the window goes: its commands stay held until another page starts.
    pageCommandsHeld_ = true;
    abandonCommandList();
    // on_datarecvd empties the pending list as replies come in. A board that does not answer in
    // time is only logged and does not keep the window open.
    if (!processEventsUntil([this] { return relocksPending_.isEmpty(); }, relockWaitMs))
        qDebug().noquote() << "HtmlComms: no reply to the relocks" << relocksPending_.join(QStringLiteral(", ")).simplified();
    return true;
}

QString HtmlComms::version() const
{
    ++clientInits_;
    return QCoreApplication::applicationVersion();
}

// One receiver on one of the four signals is enough. The question has to be asked in here, because
// isSignalConnected is a protected member of QObject.
bool HtmlComms::pageListening() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&HtmlComms::ports_updated)) ||
           isSignalConnected(QMetaMethod::fromSignal(&HtmlComms::sound_enabled)) ||
           isSignalConnected(QMetaMethod::fromSignal(&HtmlComms::board_status)) ||
           isSignalConnected(QMetaMethod::fromSignal(&HtmlComms::port_status));
}

QString HtmlComms::portsJson(const QStringList& ports, const QString& selectedPort, int baudRate,
                             const QStringList& descriptions)
{
    QStringList names;
    names.reserve(ports.size());
    for (const QString& port : ports)
        names << jsonString(port);
    QStringList texts;
    bool telling = false;
    // Descriptions pair with ports by position. A missing one, or one that just repeats the port's
    // name, becomes "", and if no port has a real one the whole "descriptions" entry is left out.
    // Two ports where only the first is described give a list of its text and "".
    for (int i = 0; i < ports.size(); ++i) {
        const QString text = i < descriptions.size() && descriptions.at(i) != ports.at(i) ? descriptions.at(i) : QString();
        telling = telling || !text.isEmpty();
        texts << jsonString(text);
    }
    const QString added =
        telling ? QStringLiteral(", \"descriptions\":[%1]").arg(texts.join(QStringLiteral(", "))) : QString();
    // All four texts go into a single arg call, which fills the places in one pass; chained calls
    // would take a %2 inside a port's name for a place to fill. The baud rate is written as a
    // string, such as "9600".
    return QStringLiteral("{\"selected\":%1, \"baudrate\":%2, \"ports\":[%3]%4}")
        .arg(jsonString(selectedPort), jsonString(QString::number(baudRate)), names.join(QStringLiteral(", ")), added);
}

// ---- page calls -------------------------------------------------------------

void HtmlComms::qdebug(QString info) { qCDebug(varenPage).noquote() << info; }

void HtmlComms::exec(QString cmd)
{
    if (pageCommandsHeld_) {
        qDebug().noquote() << "HtmlComms: the window is closing; not sent:" << cmd.simplified();
        return;
    }
    emit execcmd(cmd);
}

void HtmlComms::flush() { emit flushcmd(); }

void HtmlComms::emitRefresh(const QString& list, QChar separator)
{
    std::vector<std::string> commands;
    for (const QString& piece : list.split(separator, Qt::SkipEmptyParts))
        commands.push_back(piece.toStdString());
    // The page's list is kept without the trend reads. When they become known later the plan
    // starts from this list again; starting from the extended one would make added reads look like
    // the page's own.
    pageRefresh_ = commands;
    emit startDataRefresh(withTrendReads(std::move(commands)));
}

std::vector<std::string> HtmlComms::withTrendReads(std::vector<std::string> commands)
{
    // trendReadsAdded only appends, so everything from ownCount on was added. A command the page
    // also reads itself is still not listed as added: with own reads a and b, and b and c
    // appended, only c is, and the page goes on hearing empty replies to b.
    const std::set<std::string> own(commands.begin(), commands.end());
    const std::size_t ownCount = commands.size();
    commands = trendReadsAdded(std::move(commands));
    addedReads_.clear();
    for (std::size_t i = ownCount; i < commands.size(); ++i) {
        if (!own.count(commands[i]))
            addedReads_.insert(commands[i]);
    }
    return commands;
}

// Answers the commands with the trend series' reads appended where needed; the page's own part
// keeps its content and order. How they are added depends on the family, since some reads stand
// alone and others depend on a select sent before them.
std::vector<std::string> HtmlComms::trendReadsAdded(std::vector<std::string> commands) const
{
    // A page's own list (none: the module's default list, which has them).
    if (commands.empty() || !trends_ || !module_ || module_->modelName() != QLatin1String("372-KMX"))
        return commands;
    const QString family =
        TrendSampler::familyOf(module_->settings ? QString::fromStdString(module_->settings->board) : QString());
    // This may load the sampler page and be empty until that has told its commands. The list then
    // goes out unchanged, and the refreshCommandsKnown handler in setTrends sends the extended
    // one.
    const std::vector<std::string> trend = trends_->refreshCommands(family);
    if (family == QLatin1String("372-KMX")) {
        // Page reads, each one alone: those the page does not make go after its own.
        const std::vector<std::string> own = commands;
        // With own reads A and B and trend reads B and C the result is A, B, C. The comparison
        // uses a copy because commands grows during the loop.
        for (const std::string& command : trend) {
            if (std::find(own.begin(), own.end(), command) == own.end())
                commands.push_back(command);
        }
        return commands;
    }
    // The media converters' reads follow their bus selects: the list goes
    // whole, unless the page makes its reads in that order already.
    auto at = commands.begin();
    // Each search starts behind the match before, so other reads may lie between but the order
    // must hold. If the trend list is S1, R1, a page list S1, X, R1 gets nothing added, while R1,
    // S1 gets the whole trend list appended.
    for (const std::string& command : trend) {
        at = std::find(at, commands.end(), command);
        if (at == commands.end()) {
            commands.insert(commands.end(), trend.begin(), trend.end());
            // The loop has to end here: at is no longer valid after the insert, and the whole list
            // has been added anyway.
            break;
        }
        ++at;
    }
    return commands;
}

void HtmlComms::start_data_refresh(QString jsonList) { emitRefresh(jsonList, QLatin1Char(',')); }

// The letter q separates the commands in this list, so none of them can contain one.
void HtmlComms::start_MediaConverter_data_refresh(QString jsonList) { emitRefresh(jsonList, QLatin1Char('q')); }

void HtmlComms::screenIsKMX(bool value) { emit screenUpdated(value); }

void HtmlComms::stop_data_refresh()
{
    // An empty list also keeps the refreshCommandsKnown handler from starting again a refresh that
    // the page has stopped.
    pageRefresh_.clear();
    addedReads_.clear();
    emit stopDataRefresh();
}

QString HtmlComms::request_setting(QString settingName)
{
    // Without a module nothing is connected and the signal answers "".
    return emit setting_requested(settingName);
}

void HtmlComms::update_setting(QString settingName, QString settingValue)
{
    emit setting_updated(settingName, settingValue);
}

void HtmlComms::update_port_selection(QString portName)
{
    // Only a name the console accepts reaches the module (which keeps it in
    // the project): the no-port entry or a port of the module's list.
    if (module_ && portName != QLatin1String(NoPortName) && !module_->portList().contains(portName)) {
        qDebug() << "HtmlComms: refused port selection" << portName;
        emit info_msg(QStringLiteral("COM port '%1' is not available").arg(portName));
        return;
    }
    emit portSelected(portName);
}

void HtmlComms::update_port_baudrate(QString baudRate)
{
    bool ok = false;
    // Only decimal digits with an optional sign are read; for other text the module is given 0.
    const int rate = baudRate.toInt(&ok, 10);
    emit portBaudRate(ok ? rate : 0);
}

void HtmlComms::update_sound_enabled(QString enabled)
{
    const auto host = IBridgeHost::instance();
    // Any text other than "true", in upper or lower case, turns the sound off. Without a host or
    // its settings nothing happens.
    if (const auto settings = host ? host->projectSettings() : nullptr)
        settings->setSoundEnabled(enabled.toLower() == QLatin1String("true"));
}

void HtmlComms::new_project()
{
    if (const auto manager = projects())
        manager->onNewProject();
}

void HtmlComms::open_project()
{
    if (const auto manager = projects())
        manager->onOpenProject();
}

void HtmlComms::save_project(QString promptToSave)
{
    if (const auto manager = projects())
        manager->saveIfModified(promptToSave.toUpper() == QLatin1String("TRUE"));
}

void HtmlComms::save_project_as()
{
    if (const auto manager = projects())
        manager->onSaveAs();
}

void HtmlComms::exit_application()
{
    // Queued: the close sequence releases the web view, which must not
    // happen inside the view's own call.
    if (QWidget* window = hostWindow())
        QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
}

// Shows the dialog and answers the chosen path, "" when it was cancelled. The start folder is
// Documents, or the folder last used under dirSaveKey, or dir itself if that is an existing
// folder. A cancelled dialog changes neither the remembered folder nor the files allowed for
// writing.
QString HtmlComms::fileDialog(FileDialogKind kind, const QString& caption, const QString& filter, const QString& dir,
                              const QString& dirSaveKey)
{
    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    settings.beginGroup(DialogsGroup);

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!dirSaveKey.isEmpty())
        folder = settings.value(dirSaveKey, folder).toString();
    if (!dir.isEmpty()) {
        // For example trends.csv, which is no folder, is put behind the remembered folder and so
        // appears as the suggested name there.
        if (QFileInfo(dir).isDir())
            folder = dir;
        else
            folder += QDir::separator() + dir; // a bare file name is pre-selected
    }

    const QString path = kind == FileDialogKind::Open ? dialogs_->chooseOpenFile(caption, folder, filter)
                                                      : dialogs_->chooseSaveFile(caption, folder, filter);
    if (!path.isEmpty()) {
        if (!dirSaveKey.isEmpty())
            settings.setValue(dirSaveKey, QFileInfo(path).absolutePath());
        // This entry is what openFile asks for. The open dialog makes none, so choosing a file to
        // read gives the page no right to write it.
        if (kind == FileDialogKind::Save)
            chosenFiles_.insert(QFileInfo(path).absoluteFilePath());
    }
    settings.endGroup();
    return path;
}

QString HtmlComms::open_file_dialog(QString caption, QString filter, QString dir, QString dirSaveKey)
{
    return fileDialog(FileDialogKind::Open, caption, filter, dir, dirSaveKey);
}

QString HtmlComms::save_file_dialog(QString caption, QString filter, QString dir, QString dirSaveKey)
{
    return fileDialog(FileDialogKind::Save, caption, filter, dir, dirSaveKey);
}

QString HtmlComms::get_text_file(QString caption, QString filter, QString dir, QString dirSaveKey)
{
    const QString path = fileDialog(FileDialogKind::Open, caption, filter, dir, dirSaveKey);
    QString content;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content = QString::fromUtf8(file.readAll());
    }
    // Sent after a cancelled dialog too, then with "". The returned text alone does not tell a
    // cancelled dialog, an unreadable file and an empty file apart, as each gives "".
    emit updateFileName(path);
    return content;
}

QString HtmlComms::confirm_dialog(QString title, QString text)
{
    return dialogs_->confirm(hostWindow(), title, text) ? QStringLiteral("true") : QStringLiteral("false");
}

QString HtmlComms::alert_dialog(QString title, QString text)
{
    dialogs_->alert(hostWindow(), title, text);
    return QStringLiteral("true");
}

// Answers a handle for fwrite, ferror and fclose, or -1. A save collects its text in a temporary
// file that replaces the chosen one at fclose; a log writes straight into the chosen file.
int HtmlComms::openFile(const QString& filePath, bool save)
{
    // The pages write only into files the user picked in the save dialog;
    // a page can never write an arbitrary file.
    if (filePath.isEmpty() || !chosenFiles_.contains(QFileInfo(filePath).absoluteFilePath())) {
        qDebug().noquote() << "HtmlComms::fopen() - refused, not chosen in the save dialog:" << filePath;
        return -1;
    }
    OpenFile open;
    open.save = save;
    // Unbuffered: every write goes to the file at once, so a log survives
    // the program's end, and a write that does not fit shows at that write.
    // A save's temporary file lies in the chosen file's folder and takes an
    // existing file's permissions; the file itself is untouched until fclose.
    if (save) {
        auto file = std::make_shared<QSaveFile>(filePath);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            qDebug().noquote() << "HtmlComms::fopen() - cannot save to" << filePath << ":" << file->errorString();
            return -1;
        }
        open.file = std::move(file);
    } else {
        auto file = std::make_shared<QFile>(filePath);
        // Truncate empties the log's file as soon as it is opened, in contrast to a save.
        if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
            qDebug().noquote() << "HtmlComms::fopen_log() - cannot open" << filePath << ":" << file->errorString();
            return -1;
        }
        open.file = std::move(file);
    }
    int handle = 0;
    // Finds the lowest free handle: with 0, 1 and 3 open the walk stops at 3 and gives 2. It
    // counts on openFiles_ yielding its handles in ascending order.
    for (const auto& entry : openFiles_) {
        if (entry.first != handle)
            break;
        ++handle;
    }
    openFiles_[handle] = std::move(open);
    return handle;
}

int HtmlComms::fopen(QString filePath) { return openFile(filePath, true); }

int HtmlComms::fopen_log(QString filePath) { return openFile(filePath, false); }

namespace {

// Writes all of bytes at the descriptor's position. On failure the file is
// cut back to where the write began, so it ends on the last whole write,
// and the answer is the errno of the failed call; 0 when all was written.
int writeWhole(int fd, const QByteArray& bytes)
{
    // Where the position cannot be told this is -1, and a failed write is then not cut back.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than offered: of 100 it can take 60, and the next turn offers
        // the remaining 40.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            // A signal came before any byte was written, which is no failure; the same bytes are
            // offered again.
            if (errno == EINTR)
                continue;
            // Saved at once, because the calls below can set errno themselves.
            const int error = errno;
            // ftruncate leaves the position where it was. Without moving it back, the next write
            // would begin beyond the new end and leave a stretch of zero bytes.
            if (start >= 0 && ::ftruncate(fd, start) == 0)
                ::lseek(fd, start, SEEK_SET);
            return error;
        }
        data += written;
        left -= written;
    }
    return 0;
}

// What the page is told: a full disk in its own words, else the system's reason.
QString writeFailureText(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Disk full");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool HtmlComms::fwrite(int handle, QString data)
{
    const auto found = openFiles_.find(handle);
    if (found == openFiles_.end() || !found->second.file->isOpen())
        return false;
    OpenFile& open = found->second;
    // Writes to the descriptor directly, past Qt's file object. That keeps the order right only
    // because openFile opens without a buffer; for a save the descriptor is the temporary file's.
    const int error = writeWhole(open.file->handle(), data.toUtf8());
    if (error == 0) {
        // An empty text counts as written as well, so a save that is given only "" replaces its
        // file with an empty one.
        open.written = true;
        return true;
    }
    // That write is lost whole; a log goes on with the next record once
    // there is room again, a save can no longer replace its file.
    open.failed = true;
    open.error = writeFailureText(error);
    qDebug().noquote() << (open.save ? "HtmlComms::fwrite() - save failed:" : "HtmlComms::fwrite() - record lost:")
                       << QString::fromLocal8Bit(std::strerror(error)) << "-" << open.file->fileName();
    return false;
}

QString HtmlComms::ferror(int handle)
{
    const auto found = openFiles_.find(handle);
    // The text of the latest failed write; a later write that succeeds does not clear it. An
    // unknown handle gives "", just like a file without a failure.
    return found == openFiles_.end() ? QString() : found->second.error;
}

bool HtmlComms::fclose(int handle)
{
    const auto found = openFiles_.find(handle);
    if (found == openFiles_.end())
        return false;
    const OpenFile open = std::move(found->second);
    // Taken out before the outcome is known, so the handle is free again even when the save fails.
    openFiles_.erase(found);
    if (!open.save) {
        // A log closes with true even if records were lost on the way; fwrite and ferror tell
        // about those.
        open.file->close();
        return true;
    }
    // The cast rests on openFile, which sets save together with a QSaveFile and with no other
    // kind.
    auto* file = static_cast<QSaveFile*>(open.file.get());
    if (!open.written || open.failed) {
        qDebug().noquote() << "HtmlComms::fclose() -" << file->fileName()
                           << (open.failed ? "not saved, a write failed; the file is left as it was"
                                           : "not saved, nothing was written; the file is left as it was");
        file->cancelWriting();
        return false;
    }
    // Only here does the temporary file take the place of the chosen one. If that fails, the page
    // gets false although each of its writes succeeded.
    if (!file->commit()) {
        qDebug().noquote() << "HtmlComms::fclose() - cannot save" << file->fileName() << ":" << file->errorString();
        return false;
    }
    return true;
}

void HtmlComms::abandonSaves()
{
    for (auto it = openFiles_.begin(); it != openFiles_.end();) {
        // Logs stay open when the module goes: what they hold is already in their files.
        if (!it->second.save) {
            ++it;
            continue;
        }
        auto* file = static_cast<QSaveFile*>(it->second.file.get());
        qDebug().noquote() << "HtmlComms: the page saving" << file->fileName()
                           << "has gone; the file is left as it was";
        file->cancelWriting();
        it = openFiles_.erase(it);
    }
}

void HtmlComms::show_directory(QString path)
{
    const QFileInfo info(path);
    QString folder;
    // A folder is shown itself, a file by the folder it lies in with links resolved. A path that
    // does not exist leaves folder empty, and nothing opens.
    if (info.isDir())
        folder = info.absoluteFilePath();
    else if (info.isFile())
        folder = info.canonicalPath();
    // Only an existing folder is handed to the desktop, never a file.
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- module notices -----------------------------------------------------------

void HtmlComms::onShowInfoMsg(QString msg) { emit info_msg(msg); }

void HtmlComms::onSetProperty(tdi::UInt16, tdi::UInt32 propertyId, tdi::UInt32, void* value)
{
    // The id has to be tested before the cast, since it alone says that the pointer leads to a
    // std::string. The text is copied before the signal goes out.
    if (propertyId == console::PropCommand && value)
        emit cmd_executed(QString::fromStdString(*static_cast<const std::string*>(value)));
}

void HtmlComms::on_readrecvd(QString jsonArray) { emit updatemoduledata(jsonArray); }

void HtmlComms::on_datarecvd(QString jsonArray)
{
    // A reply names its command after the model's line.
    for (int i = relocksPending_.size() - 1; i >= 0; --i) {
        // The list is walked from its end, so removing an entry does not shift those still to be
        // looked at. settleCommandList waits for it to become empty.
        if (jsonArray.contains(QStringLiteral("\r\n") + relocksPending_.at(i)))
            relocksPending_.removeAt(i);
    }
    // A read the page did not ask for (a trend read added to its list)
    // that brought nothing is no failure of the page's: it does not hear it.
    if (!addedReads_.empty()) {
        // In "372-KMX\r\nX1\r\n" the command starts at 9 and the data at 13, which is also the
        // length: no data came. The text compared is "X1\r\n", line end included, as the sampler's
        // commands carry it too. With data behind it the reply goes on to the page.
        const int commandStart = jsonArray.indexOf(QLatin1Char('\n')) + 1;
        const int dataStart = commandStart > 0 ? jsonArray.indexOf(QLatin1Char('\n'), commandStart) + 1 : 0;
        if (dataStart > 0 && dataStart == jsonArray.size() &&
            addedReads_.count(jsonArray.mid(commandStart, dataStart - commandStart).toStdString()))
            return;
    }
    emit replyrecvd(jsonArray);
}

void HtmlComms::on_setproperty(QString prop, QString value) { emit setproperty(prop, value); }

void HtmlComms::on_boardStatus(EBoardStatus boardStatus) { emit board_status(static_cast<int>(boardStatus)); }

void HtmlComms::on_portStatus(EPortStatus status, QString portName)
{
    emit port_status(static_cast<int>(status), portName, module_ ? module_->portProblem() : QString());
}

void HtmlComms::on_portsUpdated(QStringList ports, QString selectedPort, int selectedBaudRate)
{
    // Built in the order of ports, because portsJson matches the two by position.
    QStringList descriptions;
    for (const QString& port : ports)
        descriptions << PortDescription::describe(port);
    emit ports_updated(portsJson(ports, selectedPort, selectedBaudRate, descriptions));
}

// ---- Trends page ---------------------------------------------------------------

void HtmlComms::setTrends(TrendSampler* trends)
{
    // Without this, a sampler set twice would report each progress step twice, and a replaced one
    // would go on reporting.
    for (const auto& c : trendConnections_)
        disconnect(c);
    trendConnections_.clear();
    trends_ = trends;
    if (!trends)
        return;
    trendConnections_ << connect(trends, &TrendSampler::logProgress, this, &HtmlComms::trend_log_progress)
                      << connect(trends, &TrendSampler::logLoaded, this, &HtmlComms::trend_log_loaded)
                      << connect(trends, &TrendSampler::refreshCommandsKnown, this, [this](const QString& family) {
                             // A list planned before they were known gets them now.
                             const QString board = module_ && module_->settings
                                                       ? QString::fromStdString(module_->settings->board)
                                                       : QString();
                             if (!pageRefresh_.empty() && family == TrendSampler::familyOf(board))
                                 emit startDataRefresh(withTrendReads(pageRefresh_));
                         });
}

namespace {
// Only "log" selects the log; every other mode means the module's live history. Null without a
// sampler, or when it does not know the module.
const TrendHistory* trendHistoryFor(const TrendSampler* trends, const ModuleBase* module, const QString& mode)
{
    if (!trends)
        return nullptr;
    if (mode == QLatin1String("log"))
        return &trends->logHistory();
    return trends->history(module);
}
} // namespace

QString HtmlComms::trend_history(QString mode, double sinceMs)
{
    const TrendHistory* history = trendHistoryFor(trends_, module_, mode);
    // Still a complete object with empty lists, so the page can read it like any other answer.
    if (!history)
        return QStringLiteral("{\"series\":[],\"tracks\":[],\"first\":0,\"last\":0}");
    // The upper end is the largest possible time, so everything from sinceMs on is included.
    return QString::fromUtf8(history->toJson(std::int64_t(sinceMs), std::numeric_limits<std::int64_t>::max()));
}

void HtmlComms::trend_open_log() { openLog(); }

// True means that a file was chosen, not that it could be read; false stands for a cancelled
// dialog or no sampler.
bool HtmlComms::openLog()
{
    if (!trends_)
        return false;
    const QString path = fileDialog(FileDialogKind::Open, QStringLiteral("Open Log"),
                                    QStringLiteral("Log files (*.log);;All files (*)"), QString(),
                                    QStringLiteral("continuous_log"));
    if (path.isEmpty())
        return false;
    const QString board = module_ && module_->settings ? QString::fromStdString(module_->settings->board) : QString();
    // The sampler emits no logLoaded for a file it cannot open, so its summary with the error is
    // passed to the page from here.
    if (!trends_->openLog(TrendSampler::familyOf(board), path))
        emit trend_log_loaded(trends_->logSummary());
    return true;
}

QString HtmlComms::trend_log_summary() { return trends_ ? trends_->logSummary() : QString(); }

void HtmlComms::trend_follow_log(bool on)
{
    if (trends_)
        trends_->setFollowLog(on);
}

// Answers "" when the file was written and also when the dialog was cancelled; any other text is a
// message for the user.
QString HtmlComms::trend_export_csv(QString mode, double fromMs, double toMs, QString idsJson)
{
    const TrendHistory* history = trendHistoryFor(trends_, module_, mode);
    if (!history || history->empty())
        return QStringLiteral("There is nothing to export yet.");
    QStringList ids;
    for (const QJsonValue& id : QJsonDocument::fromJson(idsJson.toUtf8()).array())
        ids << id.toString();
    // Named after the start of the exported range in local time. It has no folder, so fileDialog
    // suggests it in the folder of the last export.
    const QString name = QStringLiteral("trends-%1.csv")
                             .arg(QDateTime::fromMSecsSinceEpoch(qint64(fromMs)).toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = fileDialog(FileDialogKind::Save, QStringLiteral("Export CSV"),
                                    QStringLiteral("CSV files (*.csv);;All files (*)"), name, QStringLiteral("trend_csv"));
    if (path.isEmpty())
        return QString();
    // An existing file is replaced only by the commit at the end. The steps stop at the first
    // failure, so an export that breaks off leaves it as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !history->writeCsv(file, std::int64_t(fromMs), std::int64_t(toMs), ids) ||
        !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}
