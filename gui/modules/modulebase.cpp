#include "modulebase.h"

#include "moduledescriptor.h"

#include <QDebug>
#include <QMutexLocker>

#include <mutex>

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
        QMetaType::registerConverter<ModuleBasePtr, ClientDevicePtr>(
            [](const ModuleBasePtr& module) -> ClientDevicePtr { return module; });
    });
}

} // namespace

ModuleBase::ModuleBase(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent)
    : ClientDevice(deviceId, parent), descriptor(std::move(descriptor)), commandTimer_(this), connectionTimer_(this),
      queueTimer_(this)
{
    registerModuleMetaTypes();
    for (QTimer* timer : {&commandTimer_, &connectionTimer_, &queueTimer_})
        timer->setSingleShot(true);
    connect(&commandTimer_, &QTimer::timeout, this, &ModuleBase::onCommandTimeout);
    connect(&connectionTimer_, &QTimer::timeout, this, &ModuleBase::onConnectionTimeout);
    connect(&queueTimer_, &QTimer::timeout, this, &ModuleBase::onCommandQueueTimeout);
}

ModuleBase::~ModuleBase() = default;

QString ModuleBase::modelName() const { return descriptor ? descriptor->name : QString(); }

// ---- requests ---------------------------------------------------------------

void ModuleBase::sendCommand()
{
    emit setProperty(deviceID, console::PropCommand, sizeof(std::string), &currentCommand_);
}

void ModuleBase::setBoardStatus(EBoardStatus status)
{
    boardStatus_ = status;
    emit boardStatusUpdated(status);
}

// ---- connection life cycle --------------------------------------------------

void ModuleBase::connectToBoard()
{
    if (connectionTimer_.isActive())
        return;
    if (selectedPort_ == NoPortName)
        return;
    emit showInfoMsg(QStringLiteral("Attempting Connection..."));
    setBoardStatus(EBoardStatus::Connecting);
    currentCommand_ = kmxScreen_ ? connectionCommand() : std::string("i\r\n");
    // The probe replaces whatever was on the line: a late reply to the old
    // command now counts as the probe's answer, so nothing is left to drop.
    // (Keeping the flag would swallow the first reply after reconnecting.)
    discardReply_ = false;
    sendCommand();
    connectionTimer_.start(ProbeTimeoutMs);
}

void ModuleBase::onPortStatusChanged(EPortStatus status, const QString& portName)
{
    qDebug().noquote() << QStringLiteral("Port status '") + portStatusName(portStatus_) + QStringLiteral("' => '") +
                              portStatusName(status) + QStringLiteral("', port=") + portName;
    portStatus_ = status;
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
    if (!value)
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
    onPortStatusChanged(status, QString::fromStdString(name));
}

void ModuleBase::handleReply(const ReplyRecord& record)
{
    const char* bytes = record.data ? record.data : "";
    const int length = record.data ? record.length : 0;

    if (record.header.kind == console::ReplyResultLine) {
        emit readrecvd(QString::fromLatin1(bytes, length));
        return;
    }
    if (record.header.kind != console::ReplyDataLine)
        return;

    if (boardStatus_ == EBoardStatus::Connecting) {
        connectionTimer_.stop();
        setBoardStatus(EBoardStatus::Connected);
        currentCommand_.clear();
        return;
    }

    QString reply;
    bool haveReply = false;
    {
        QMutexLocker lock(&commandMutex_);
        commandTimer_.stop();
        if (discardReply_) {
            discardReply_ = false;
        } else {
            reply = modelName() + QStringLiteral("\r\n") + QString::fromStdString(currentCommand_) +
                    QString::fromLatin1(bytes, length);
            haveReply = true;
            if (!refreshCommands_.empty())
                ++refreshPosition_;
        }
        currentCommand_.clear();
        if (!refreshCommands_.empty()) {
            if (refreshPosition_ >= refreshCommands_.size())
                refreshPosition_ = 0;
            sendRefreshCommand();
        }
    }
    // Emitted once the lock is released, so a receiver may call back into
    // the module (start or stop a refresh, run a command) without deadlock.
    if (haveReply)
        emit datarecvd(reply);
}

// ---- refresh cycle ----------------------------------------------------------

void ModuleBase::sendRefreshCommand()
{
    if (boardStatus_ != EBoardStatus::Connected || refreshCommands_.empty())
        return;
    if (refreshPosition_ >= refreshCommands_.size())
        refreshPosition_ = 0;
    currentCommand_ = refreshCommands_[refreshPosition_];
    sendCommand();
    commandTimer_.start(RefreshTimeoutMs);
}

void ModuleBase::onCommandTimeout()
{
    QMutexLocker lock(&commandMutex_);
    discardReply_ = false;
    if (!refreshCommands_.empty())
        sendRefreshCommand();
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
    if (!currentCommand_.empty())
        discardReply_ = true;
    refreshPosition_ = 0;
    if (wasEmpty)
        sendRefreshCommand();
}

void ModuleBase::onStopDataRefresh()
{
    {
        QMutexLocker lock(&commandMutex_);
        refreshCommands_.clear();
    }
    if (!currentCommand_.empty())
        discardReply_ = true;
}

// ---- page commands ----------------------------------------------------------

void ModuleBase::on_execcmd(QString cmd)
{
    if (boardStatus_ != EBoardStatus::Connected)
        return;
    if (currentCommand_.empty()) {
        currentCommand_ = cmd.toStdString();
        sendCommand();
        return;
    }
    qDebug().noquote() << QStringLiteral("Warning: '") + QString::fromStdString(currentCommand_) +
                              QStringLiteral("' incomplete, queueing command for later execution");
    commandQueue_.push_back(cmd.toStdString());
    if (!queueTimer_.isActive())
        queueTimer_.start(QueuePollMs);
}

void ModuleBase::on_flushcmd()
{
    if (!currentCommand_.empty())
        currentCommand_.clear();
}

void ModuleBase::onCommandQueueTimeout()
{
    if (currentCommand_.empty() && !commandQueue_.empty()) {
        currentCommand_ = commandQueue_.front();
        commandQueue_.pop_front();
        qDebug().noquote() << QStringLiteral("Executing queued command:") << QString::fromStdString(currentCommand_);
        sendCommand();
    }
    if (!commandQueue_.empty())
        queueTimer_.start(QueuePollMs);
}

// ---- ports ------------------------------------------------------------------

void ModuleBase::onSetSerialPort(QString portName)
{
    const std::string name = portName.toStdString();
    if (name == selectedPort_)
        return;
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
    if (settings)
        settings->baudrate = baudRate;
    // One value per module: two modules changing their rates at once never
    // share the storage a pending request points at.
    baudRateValue_ = baudRate;
    emit setProperty(deviceID, console::PropBaudRate, sizeof(baudRateValue_), &baudRateValue_);
}

void ModuleBase::setPorts(const QStringList& newList)
{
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
        ports_.contains(QString::fromStdString(settings->port)))
        onSetSerialPort(QString::fromStdString(settings->port));
}

// ---- settings and page slots ------------------------------------------------

void ModuleBase::loadSettings(const boost::property_tree::ptree& tree)
{
    if (!settings)
        return;
    if (auto child = tree.get_child_optional("settings"))
        settings->load(*child);
}

void ModuleBase::saveSettings(boost::property_tree::ptree& tree) const
{
    auto& child = tree.add_child("settings", boost::property_tree::ptree());
    if (settings)
        settings->save(child);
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
