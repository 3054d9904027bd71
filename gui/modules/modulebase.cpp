#include "modulebase.h"

#include "moduledescriptor.h"

#include "channels/portproblem.h"
#include "processor/replygrammar.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <mutex>
#include <optional>

using console::PortConfiguration;
using console::PortStateRecord;
using console::ReplyRecord;

QString portStatusName(EPortStatus status)
{
    switch (status) {
    case EPortStatus::Open:
        return QStringLiteral("open");
    case EPortStatus::Closed:
        return QStringLiteral("closed");
    case EPortStatus::Invalid:
        return QStringLiteral("invalid");
    case EPortStatus::Updating:
        return QStringLiteral("updating");
    case EPortStatus::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

namespace {

// The module's meta-types: its state enums, and the conversion the client
// bridge uses to keep a module as the console device it is.
void registerModuleMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<EBoardStatus>("EBoardStatus");
        qRegisterMetaType<EPortStatus>("EPortStatus");
        qRegisterMetaType<ConsoleReply>("ConsoleReply");
        QMetaType::registerConverter<ModuleBasePtr, ClientDevicePtr>(
            [](const ModuleBasePtr& module) -> ClientDevicePtr { return module; });
    });
}

// The modules alive in the program, for the port each has chosen (user-interface thread).
std::vector<const ModuleBase*>& liveModules()
{
    static std::vector<const ModuleBase*> modules;
    return modules;
}

} // namespace

ModuleBase::ModuleBase(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent)
    : ClientDevice(deviceId, parent), descriptor(std::move(descriptor)), commandTimer_(this), connectionTimer_(this)
{
    registerModuleMetaTypes();
    for (QTimer* timer : {&commandTimer_, &connectionTimer_})
        timer->setSingleShot(true);
    // The protocol's time-outs never fire early (a coarse timer may, by 5 %).
    commandTimer_.setTimerType(Qt::PreciseTimer);
    connectionTimer_.setTimerType(Qt::PreciseTimer);
    connect(&commandTimer_, &QTimer::timeout, this, &ModuleBase::onCommandTimeout);
    connect(&connectionTimer_, &QTimer::timeout, this, &ModuleBase::onConnectionTimeout);
    connect(this, &ModuleBase::datarecvd, this, &ModuleBase::keepLatestReply);
    connect(this, &ModuleBase::boardStatusUpdated, this, [this](EBoardStatus status) {
        if (status == EBoardStatus::Connecting)
            latestReplies_.clear(); // a new connection: what came before may be another board's
        else if (status == EBoardStatus::Connected && backgroundRefresh_)
            // After the probe's reply has freed the line.
            QMetaObject::invokeMethod(this, [this] { setBackgroundRefresh(backgroundRefresh_); }, Qt::QueuedConnection);
    });
    liveModules().push_back(this);
}

ModuleBase::~ModuleBase()
{
    auto& modules = liveModules();
    modules.erase(std::remove(modules.begin(), modules.end(), this), modules.end());
}

void ModuleBase::release()
{
    released_ = true;
    commandTimer_.stop();
    connectionTimer_.stop();
    {
        QMutexLocker lock(&commandMutex_);
        refreshCommands_.clear();
    }
    commandQueue_.clear();
    consoleQueue_.clear();
    consoleOnLine_ = 0;
}

void ModuleBase::setBackgroundRefresh(bool on)
{
    const bool wasOn = backgroundRefresh_;
    backgroundRefresh_ = on;
    if (on && !released_ && boardStatus_ == EBoardStatus::Connected)
        onStartDataRefresh({});
    else if (!on && wasOn)
        // A page shows the module now and asks for its own reads; replies to
        // the default list (empty ones for pages the board lacks) are not
        // for it, and the one on the line is dropped.
        onStopDataRefresh();
}

void ModuleBase::keepLatestReply(const QString& text)
{
    // Model line, command line, data: only reads that brought data.
    const int commandStart = text.indexOf(QLatin1Char('\n')) + 1;
    const int dataStart = commandStart > 0 ? text.indexOf(QLatin1Char('\n'), commandStart) + 1 : 0;
    if (dataStart <= 0 || dataStart >= text.size())
        return;
    const QStringRef command = text.midRef(commandStart, dataStart - commandStart);
    if (command.startsWith(QLatin1String("w ")) || command.startsWith(QLatin1String("x ")))
        return;
    // Bounded: a page's lists are a few hundred reads at most.
    constexpr std::size_t MaxKept = 512;
    if (latestReplies_.size() >= MaxKept)
        latestReplies_.clear();
    latestReplies_[command.toString().toStdString()] = text;
}

QString ModuleBase::modelName() const { return descriptor ? descriptor->name : QString(); }

// ---- requests ---------------------------------------------------------------

void ModuleBase::sendCommand()
{
    if (released_)
        return;
    replySinceSend_ = false;
    lastSentConsole_ = consoleOnLine_ != 0;
    emit setProperty(deviceID, console::PropCommand, sizeof(std::string), &currentCommand_);
}

bool ModuleBase::answersCurrentCommand(const ReplyRecord& record) const
{
    if (currentCommand_.empty())
        return false;
    // The echo may follow other text on its line (noise, a prompt).
    return Processor::ReplyGrammar::answers(
        record.echo ? std::string_view(record.echo, record.echoLength) : std::string_view(), currentCommand_);
}

void ModuleBase::expectLateReply()
{
    // Nothing has come since the command went out, so its reply may still
    // be on the line. A module that echoes is checked by its echo instead.
    if (!currentCommand_.empty() && !replySinceSend_ && !echoSeen_)
        ++lateReplies_;
}

void ModuleBase::setBoardStatus(EBoardStatus status)
{
    boardStatus_ = status;
    emit boardStatusUpdated(status);
}

// ---- connection life cycle --------------------------------------------------

void ModuleBase::connectToBoard()
{
    if (released_ || connectionTimer_.isActive())
        return;
    if (selectedPort_ == NoPortName)
        return;
    emit showInfoMsg(QStringLiteral("Attempting Connection..."));
    setBoardStatus(EBoardStatus::Connecting);
    currentCommand_ = kmxScreen_ ? connectionCommand() : std::string("i\r\n");
    // The probe replaces whatever was on the line: a late reply to the old
    // command now counts as the probe's answer, so nothing is left to drop.
    // (Keeping the flag would swallow the first reply after reconnecting.)
    // A reply that echoes another command is still told apart.
    discardReply_ = false;
    lateReplies_ = 0;
    sendCommand();
    connectionTimer_.start(ProbeTimeoutMs);
}

void ModuleBase::onPortStatusChanged(EPortStatus status, const QString& portName)
{
    qDebug().noquote() << QStringLiteral("Port status '") + portStatusName(portStatus_) + QStringLiteral("' => '") +
                              portStatusName(status) + QStringLiteral("', port=") + portName;
    portStatus_ = status;
    if (status != EPortStatus::Closed)
        portProblem_.clear();
    if (status == EPortStatus::Open) {
        if (boardStatus_ == EBoardStatus::None || boardStatus_ == EBoardStatus::Lost)
            connectToBoard();
    } else if (status == EPortStatus::Closed || status == EPortStatus::Invalid || status == EPortStatus::Updating) {
        if (boardStatus_ == EBoardStatus::Connected || boardStatus_ == EBoardStatus::Connecting) {
            setBoardStatus(EBoardStatus::Lost);
            {
                QMutexLocker lock(&commandMutex_);
                refreshCommands_.clear();
            }
            if (!currentCommand_.empty())
                discardReply_ = true;
            connectionTimer_.start(LostRetryMs);
            loseConsoleCommands();
        }
    }
    emit portStatus(status, portName);
}

void ModuleBase::onConnectionTimeout()
{
    switch (boardStatus_) {
    case EBoardStatus::Connecting:
        setBoardStatus(EBoardStatus::Unavailable);
        connectionTimer_.start(ProbeTimeoutMs);
        emit showInfoMsg(QStringLiteral("Command Timed Out"));
        break;
    case EBoardStatus::Lost:
    case EBoardStatus::Unavailable:
        connectToBoard();
        break;
    default:
        break;
    }
}

// ---- console messages -------------------------------------------------------

void ModuleBase::onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value)
{
    if (!value || released_)
        return;
    if (msgType == console::MsgPortState && size == sizeof(PortStateRecord))
        handlePortState(*static_cast<const PortStateRecord*>(value));
    else if (msgType == console::MsgReply && size == sizeof(ReplyRecord))
        handleReply(*static_cast<const ReplyRecord*>(value));
}

void ModuleBase::handlePortState(const PortStateRecord& record)
{
    EPortStatus status;
    if (record.portName != selectedPort_ && !record.portName.empty())
        status = EPortStatus::Updating;
    else if (selectedPort_ == NoPortName)
        status = EPortStatus::Invalid;
    else
        status = record.open ? EPortStatus::Open : EPortStatus::Closed;
    // The console names no port once it has closed one (a vanished device
    // among them); the status is still the selected port's, and the pages
    // tell a lost port by its name.
    const std::string& name = record.portName.empty() ? selectedPort_ : record.portName;
    portProblem_ = status == EPortStatus::Closed
                       ? portProblemText(record.problem, QString::fromStdString(record.holder))
                       : QString();
    if (!portProblem_.isEmpty())
        qDebug().noquote() << QStringLiteral("Port %1: ").arg(QString::fromStdString(name)) + portProblem_;
    onPortStatusChanged(status, QString::fromStdString(name));
}

void ModuleBase::handleReply(const ReplyRecord& record)
{
    const char* bytes = record.data ? record.data : "";
    const int length = record.data ? record.length : 0;

    if (record.header.kind == console::ReplyResultLine) {
        // Its data line follows; a console command's reply is the console's alone.
        lastResultLine_ = QString::fromLatin1(bytes, length);
        if (lastResultLine_.endsWith(QChar(0)))
            lastResultLine_.chop(1);
        if (!consoleOnLine_)
            emit readrecvd(QString::fromLatin1(bytes, length));
        return;
    }
    if (record.header.kind != console::ReplyDataLine)
        return;

    // A reply that does not answer the command on the line (one that came
    // after its time-out, or one to a flushed command) is dropped; the line
    // stays with the command on it.
    replySinceSend_ = true;
    const bool echoed = record.echo && record.echoLength > 0;
    if (!answersCurrentCommand(record)) {
        qDebug().noquote() << QStringLiteral("Dropping a reply that does not answer '") +
                                  QString::fromStdString(currentCommand_).trimmed() + QStringLiteral("': ") +
                                  QString::fromLatin1(record.echo ? record.echo : "", record.echo ? record.echoLength : 0);
        return;
    }
    echoSeen_ = echoed;
    if (!echoed && lateReplies_ > 0) {
        --lateReplies_;
        qDebug().noquote() << QStringLiteral("Dropping a late reply before the answer to '") +
                                  QString::fromStdString(currentCommand_).trimmed() + QStringLiteral("'");
        return;
    }

    if (boardStatus_ == EBoardStatus::Connecting) {
        connectionTimer_.stop();
        setBoardStatus(EBoardStatus::Connected);
        currentCommand_.clear();
        sendQueuedCommand();
        return;
    }

    QString reply;
    bool haveReply = false;
    std::optional<ConsoleReply> consoleReply;
    {
        QMutexLocker lock(&commandMutex_);
        commandTimer_.stop();
        if (consoleOnLine_) {
            consoleReply = takeConsoleReply(ConsoleReply::Outcome::Answered);
            consoleReply->resultLine = lastResultLine_;
            consoleReply->dataLine = QString::fromLatin1(bytes, length);
        } else if (discardReply_) {
            discardReply_ = false;
        } else {
            reply = modelName() + QStringLiteral("\r\n") + QString::fromStdString(currentCommand_) +
                    QString::fromLatin1(bytes, length);
            haveReply = true;
            if (!refreshCommands_.empty())
                ++refreshPosition_;
        }
        currentCommand_.clear();
        lastResultLine_.clear();
        if (!sendConsoleCommandIfDue() && !refreshCommands_.empty()) {
            if (refreshPosition_ >= refreshCommands_.size())
                refreshPosition_ = 0;
            sendRefreshCommand();
        }
    }
    // Emitted once the lock is released, so a receiver may call back into
    // the module (start or stop a refresh, run a command) without deadlock.
    if (haveReply)
        emit datarecvd(reply);
    if (consoleReply)
        emit consoleReplied(*consoleReply);
    // Unless the refresh cycle (or a receiver) has taken the line, the next
    // console or page command goes now.
    sendConsoleCommandIfDue();
    sendQueuedCommand();
}

// ---- refresh cycle ----------------------------------------------------------

void ModuleBase::sendRefreshCommand()
{
    if (released_ || boardStatus_ != EBoardStatus::Connected || refreshCommands_.empty())
        return;
    if (refreshPosition_ >= refreshCommands_.size())
        refreshPosition_ = 0;
    currentCommand_ = refreshCommands_[refreshPosition_];
    sendCommand();
    commandTimer_.start(RefreshTimeoutMs);
}

void ModuleBase::onCommandTimeout()
{
    std::optional<ConsoleReply> consoleReply;
    bool refreshMissed = false;
    {
        QMutexLocker lock(&commandMutex_);
        discardReply_ = false;
        if (consoleOnLine_) {
            expectLateReply();
            consoleReply = takeConsoleReply(ConsoleReply::Outcome::TimedOut);
            currentCommand_.clear();
            if (!sendConsoleCommandIfDue() && !refreshCommands_.empty())
                sendRefreshCommand();
        } else if (!refreshCommands_.empty()) {
            refreshMissed = true;
            expectLateReply();
            // The same command again, unless a console command has waited
            // for this line.
            if (!consoleQueue_.empty())
                currentCommand_.clear();
            if (!sendConsoleCommandIfDue())
                sendRefreshCommand();
        }
    }
    if (consoleReply)
        emit consoleReplied(*consoleReply);
    if (refreshMissed)
        emit refreshReplyMissed();
    sendConsoleCommandIfDue();
    sendQueuedCommand();
}

void ModuleBase::onStartDataRefresh(std::vector<std::string> commandList)
{
    if (boardStatus_ != EBoardStatus::Connected)
        return;
    QMutexLocker lock(&commandMutex_);
    const bool wasEmpty = refreshCommands_.empty();
    if (!commandList.empty()) {
        refreshCommands_ = std::move(commandList);
    } else if (!refreshCommands_.empty()) {
        std::vector<std::string> defaults;
        defaultRefreshCommands(defaults);
        if (defaults == refreshCommands_)
            return;
        refreshCommands_ = std::move(defaults);
    } else {
        defaultRefreshCommands(refreshCommands_);
    }
    // The reply on its way belongs to the old list, unless it is a console command's.
    if (!currentCommand_.empty() && !consoleOnLine_)
        discardReply_ = true;
    refreshPosition_ = 0;
    if (wasEmpty) {
        // One command on the line at a time: while a page command waits for
        // its reply, that reply starts the cycle (or, if none comes, the
        // refresh time-out does).
        if (currentCommand_.empty())
            sendRefreshCommand();
        else if (!commandTimer_.isActive())
            commandTimer_.start(RefreshTimeoutMs);
    }
}

void ModuleBase::onStopDataRefresh()
{
    {
        QMutexLocker lock(&commandMutex_);
        refreshCommands_.clear();
    }
    if (!currentCommand_.empty() && !consoleOnLine_)
        discardReply_ = true;
}

// ---- page commands ----------------------------------------------------------

void ModuleBase::on_execcmd(QString cmd)
{
    if (released_ || boardStatus_ != EBoardStatus::Connected)
        return;
    if (currentCommand_.empty() && commandQueue_.empty()) {
        currentCommand_ = cmd.toStdString();
        sendCommand();
        return;
    }
    if (!currentCommand_.empty())
        qDebug().noquote() << QStringLiteral("Warning: '") + QString::fromStdString(currentCommand_) +
                                  QStringLiteral("' incomplete, queueing command for later execution");
    // Behind the commands queued before it, even when the line is free.
    commandQueue_.push_back(cmd.toStdString());
    sendQueuedCommand();
}

void ModuleBase::on_flushcmd()
{
    // A console command on the line is not the page's to give up.
    if (!currentCommand_.empty() && !consoleOnLine_) {
        expectLateReply();
        currentCommand_.clear();
        sendConsoleCommandIfDue();
        sendQueuedCommand();
    }
}

void ModuleBase::sendQueuedCommand()
{
    if (released_ || !currentCommand_.empty() || commandQueue_.empty())
        return;
    currentCommand_ = commandQueue_.front();
    commandQueue_.pop_front();
    qDebug().noquote() << QStringLiteral("Executing queued command:") << QString::fromStdString(currentCommand_);
    sendCommand();
}

// ---- console commands -------------------------------------------------------

quint64 ModuleBase::queueConsoleCommand(const QString& line)
{
    const QString command = CommandForm::normalised(line);
    if (released_ || boardStatus_ != EBoardStatus::Connected || command.isEmpty() ||
        !CommandForm::problemOf(command).isEmpty() || consoleQueue_.size() >= MaxConsoleWaiting)
        return 0;
    consoleQueue_.push_back({++lastTicket_, command.toStdString() + "\r\n"});
    const quint64 ticket = lastTicket_;
    sendConsoleCommandIfDue();
    return ticket;
}

bool ModuleBase::sendConsoleCommandIfDue()
{
    if (released_ || !currentCommand_.empty() || consoleQueue_.empty() || boardStatus_ != EBoardStatus::Connected)
        return false;
    // One console command between two of the others: the refresh keeps its pace.
    if (lastSentConsole_ && (!refreshCommands_.empty() || !commandQueue_.empty()))
        return false;
    const ConsoleCommand next = consoleQueue_.front();
    consoleQueue_.pop_front();
    consoleOnLine_ = next.ticket;
    currentCommand_ = next.line;
    sendCommand();
    consoleClock_.start();
    commandTimer_.start(ConsoleTimeoutMs);
    return true;
}

ConsoleReply ModuleBase::takeConsoleReply(ConsoleReply::Outcome outcome)
{
    ConsoleReply reply;
    reply.ticket = consoleOnLine_;
    reply.command = QString::fromStdString(currentCommand_).trimmed();
    reply.outcome = outcome;
    reply.elapsedMs = consoleClock_.isValid() ? consoleClock_.elapsed() : 0;
    consoleOnLine_ = 0;
    return reply;
}

void ModuleBase::loseConsoleCommands()
{
    std::vector<ConsoleReply> lost;
    if (consoleOnLine_)
        lost.push_back(takeConsoleReply(ConsoleReply::Outcome::Lost));
    for (const auto& command : consoleQueue_) {
        ConsoleReply reply;
        reply.ticket = command.ticket;
        reply.command = QString::fromStdString(command.line).trimmed();
        reply.outcome = ConsoleReply::Outcome::Lost;
        lost.push_back(reply);
    }
    consoleQueue_.clear();
    for (const auto& reply : lost)
        emit consoleReplied(reply);
}

// ---- ports ------------------------------------------------------------------

const ModuleBase* ModuleBase::portHolder(const std::string& portName) const
{
    if (portName.empty() || portName == NoPortName)
        return nullptr;
    for (const ModuleBase* module : liveModules())
        if (module != this && !module->released_ && module->selectedPort_ == portName)
            return module;
    return nullptr;
}

void ModuleBase::refusePort(const QString& portName, const ModuleBase& holder)
{
    // The holder as the user named it, else by its number.
    const QString name = holder.settings && !holder.settings->name.empty()
                             ? QStringLiteral("\"%1\"").arg(QString::fromStdString(holder.settings->name))
                             : QString::number(holder.deviceID);
    const QString text = QStringLiteral("COM port '%1' is in use by module %2 (%3)")
                             .arg(portName, name, holder.modelName());
    qDebug().noquote() << text;
    emit showInfoMsg(text);
    // The page shows the port the module keeps.
    emit portsUpdated(ports_, selectedPortName(), serialConfig_.baudRate);
}

QString ModuleBase::portProblemText(int problem, const QString& holder)
{
    switch (problem) {
    case tdi::PortProblem::InUse:
        return (holder.isEmpty() ? QStringLiteral("It is in use by another program.")
                                 : QStringLiteral("It is in use by another program: %1.").arg(holder)) +
               QStringLiteral(" Close that program, then choose the port again or press Reload.");
    case tdi::PortProblem::PermissionDenied:
        return QStringLiteral("Permission denied: add your user to the dialout group, then log in again.");
    case tdi::PortProblem::NoDevice:
        return QStringLiteral("No such device: check that the adapter is plugged in, or choose another port.");
    default:
        return QString();
    }
}

bool ModuleBase::reopenPort()
{
    // Closed is the outcome of a failed open or of a lost line; while an
    // open is under way the port is Updating.
    if (released_ || selectedPort_.empty() || selectedPort_ == NoPortName || portStatus_ != EPortStatus::Closed ||
        !ports_.contains(selectedPortName()))
        return false;
    onPortStatusChanged(EPortStatus::Updating, selectedPortName());
    serialConfig_.portName = selectedPort_;
    serialConfig_.baudRate = settings ? settings->baudrate : 115200;
    serialConfig_.processorType = processorKind();
    emit setProperty(deviceID, console::PropOpenPort, sizeof(PortConfiguration), &serialConfig_);
    return true;
}

void ModuleBase::onSetSerialPort(QString portName)
{
    if (released_)
        return;
    const std::string name = portName.toStdString();
    if (name == selectedPort_) {
        // A port that did not open is tried again; one in use stays as it is.
        reopenPort();
        return;
    }
    // A port belongs to one module: a second one is refused at once.
    if (const ModuleBase* holder = portHolder(name)) {
        refusePort(portName, *holder);
        return;
    }
    onPortStatusChanged(EPortStatus::Updating, portName);
    if (!selectedPort_.empty() && selectedPort_ != NoPortName) {
        selectedPort_ = name;
        if (selectedPort_ == NoPortName)
            emit setProperty(deviceID, console::PropClosePort, sizeof(std::string), &selectedPort_);
        else
            emit setProperty(deviceID, console::PropPortName, sizeof(std::string), &selectedPort_);
    } else {
        selectedPort_ = name;
        serialConfig_.portName = selectedPort_;
        serialConfig_.baudRate = settings ? settings->baudrate : 115200;
        serialConfig_.processorType = processorKind();
        emit setProperty(deviceID, console::PropOpenPort, sizeof(PortConfiguration), &serialConfig_);
    }
    if (settings)
        settings->port = selectedPort_;
}

void ModuleBase::onSetBaudRate(int baudRate)
{
    if (released_)
        return;
    if (settings)
        settings->baudrate = baudRate;
    // One value per module: two modules changing their rates at once never
    // share the storage a pending request points at.
    baudRateValue_ = baudRate;
    emit setProperty(deviceID, console::PropBaudRate, sizeof(baudRateValue_), &baudRateValue_);
}

void ModuleBase::setPorts(const QStringList& newList)
{
    if (released_)
        return;
    const QString wanted =
        QString::fromStdString(!selectedPort_.empty() ? selectedPort_ : (settings ? settings->port : std::string()));
    const bool inOld = ports_.contains(wanted);
    ports_ = newList;
    const bool inNew = wanted != QLatin1String(NoPortName) && ports_.contains(wanted);
    if (!inOld && inNew) {
        selectedPort_ = NoPortName;
        onSetSerialPort(wanted);
    }
    emit portsUpdated(ports_, selectedPortName(), serialConfig_.baudRate);
    if (inNew && settings && !settings->port.empty() && settings->port != selectedPort_ &&
        ports_.contains(QString::fromStdString(settings->port)) && !portHolder(settings->port))
        onSetSerialPort(QString::fromStdString(settings->port));
}

// ---- settings and page slots ------------------------------------------------

void ModuleBase::loadSettings(const boost::property_tree::ptree& tree)
{
    if (!settings)
        return;
    if (auto child = tree.get_child_optional("settings"))
        settings->load(*child);
    consoleHistory_.load(tree);
}

void ModuleBase::saveSettings(boost::property_tree::ptree& tree) const
{
    auto& child = tree.add_child("settings", boost::property_tree::ptree());
    if (settings)
        settings->save(child);
    consoleHistory_.save(tree);
}

QString ModuleBase::onSettingRequested(QString settingName)
{
    return settings ? settings->getSetting(settingName) : QString();
}

void ModuleBase::onSettingUpdated(QString settingName, QString settingValue)
{
    if (settings)
        settings->setSetting(settingName, settingValue);
}

void ModuleBase::onScreenSet(bool value) { kmxScreen_ = value; }

void ModuleBase::onSaveCurrentProject(bool) {}

void ModuleBase::onResetStatistics() { emit resetStatistics(); }
