#pragma once

// One hardware module on one serial port, as the user interface sees it.
//
// A ModuleBase owns a console device (its deviceID) and talks to it through
// the ClientDevice request signals; the console's messages for that device
// arrive in onMessage. On top of that it runs the connection life cycle
// (probe, connected, lost, unavailable, reconnect), keeps exactly one command
// on the line with a FIFO of page commands behind it, cycles a refresh list
// while connected, turns every data line into the reply text the pages parse
// and keeps the port choice and the settings subtree of the project. The
// command console's commands share that one line: each goes out between two
// refresh (or page) commands and its reply comes back to the console alone.
//
// The model classes (Module372KMX, Module386PBU) supply the connection probe,
// the default refresh list, the reply processor type and the settings object.
// Everything here runs on the user-interface thread.
//
// Values handed to the console by pointer (the command on the line, the
// selected port, the port configuration, the baud rate) are members, so they
// stay alive until the console thread has executed the request.

#include "clientdevice.h"
#include "commandform.h"
#include "commandhistory.h"
#include "consolereply.h"
#include "modulesettings.h"
#include "tdimetatypes.h"

#include "console/messages.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ModuleDescriptor;

// The module's connection state; the page scripts use the same numbers.
enum class EBoardStatus : int {
    None = 0,        // never connected since creation
    Connecting = 1,  // a connection probe is on the line
    Connected = 2,   // the module answered; commands and refresh are allowed
    Lost = 3,        // the port went away or changed while connecting or connected
    Unavailable = 4, // the probe got no answer in time
};

// The serial port's state as last reported by the console.
enum class EPortStatus : int {
    Unknown = 0,
    Open = 1,
    Closed = 2,
    Invalid = 3,
    Updating = 4,
};

Q_DECLARE_METATYPE(EBoardStatus)
Q_DECLARE_METATYPE(EPortStatus)

// "unknown", "open", "closed", "invalid", "updating"; "unknown" for any other value.
QString portStatusName(EPortStatus status);

class ModuleBase : public ClientDevice {
    Q_OBJECT
public:
    static constexpr int ProbeTimeoutMs = 2500;   // probe time-out, and the pause before the next probe
    static constexpr int LostRetryMs = 5000;      // from a loss to the next probe
    static constexpr int RefreshTimeoutMs = 5000; // a refresh reply's time-out
    static constexpr int ConsoleTimeoutMs = 5000; // a console command's reply time-out, from sending
    static constexpr std::size_t MaxConsoleWaiting = 64; // console commands waiting for the line

    ModuleBase(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent = nullptr);
    ~ModuleBase() override;

    // The module's type; its name heads every reply text.
    std::shared_ptr<ModuleDescriptor> descriptor;
    // The module's settings, installed by the model class.
    std::shared_ptr<ModuleSettings> settings;

    // A new port list ("<None>" first); reopens the wanted port when it has
    // (re)appeared, then emits portsUpdated.
    void setPorts(const QStringList& newList);
    // Loads the settings from the node's child "settings", if there is one,
    // and the console history (CommandHistory) from the node.
    void loadSettings(const boost::property_tree::ptree& tree);
    // Adds a child "settings" to the node and saves the settings into it;
    // then the console history, when there is one.
    void saveSettings(boost::property_tree::ptree& tree) const;

    // Model answers.
    // The probe sent when the screen flag is set (otherwise "i\r\n").
    virtual std::string connectionCommand() const = 0;
    // Clears the list and fills it with the model's default refresh commands.
    virtual void defaultRefreshCommands(std::vector<std::string>& list) const = 0;
    // The reply processor type for the port configuration.
    virtual int processorKind() const = 0;
    // The commands of the module's console, for the command console's
    // completion and hints.
    virtual const std::vector<CommandForm>& consoleCommands() const = 0;

    // A command line the user typed in the command console (without its
    // line end; sent as CommandForm::normalised makes it). It waits behind
    // the command on the line and goes out as soon as the line frees, but
    // never twice in a row while refresh or page commands wait: a refresh
    // goes on at its pace, one console command between two of its reads.
    // Its reply, or its time-out (ConsoleTimeoutMs from sending), or the
    // loss of the connection comes back by consoleReplied with the ticket
    // returned here; it never reaches the pages. 0, and nothing sent, while
    // the module is not connected, for a blank line, or while
    // MaxConsoleWaiting commands wait.
    quint64 queueConsoleCommand(const QString& line);
    // Console commands not answered yet (on the line and waiting).
    std::size_t consoleCommandsPending() const { return consoleQueue_.size() + (consoleOnLine_ ? 1 : 0); }
    // The commands typed for this module, kept in the project with it.
    CommandHistory& consoleHistory() { return consoleHistory_; }
    const CommandHistory& consoleHistory() const { return consoleHistory_; }

    // Read-only views of the state, for the views and for tests.
    EBoardStatus boardState() const { return boardStatus_; }
    EPortStatus portState() const { return portStatus_; }
    QString selectedPortName() const { return QString::fromStdString(selectedPort_); }
    QStringList portList() const { return ports_; }
    bool screenFlag() const { return kmxScreen_; }
    // The descriptor's name, "" without a descriptor.
    QString modelName() const;

    // Why the selected port could not be opened, as the user is told it
    // (what happened and what to do); "" unless the console last reported
    // a failed open of the port.
    QString portProblem() const { return portProblem_; }
    // The text for a console port problem (a tdi::PortProblem kind) and the
    // program holding the port ("" when unknown); "" for none.
    static QString portProblemText(int problem, const QString& holder);
    // The selected port failed to open (or its line was lost) and is still
    // offered: opens it again, as a new choice of it does. False when
    // there is nothing to reopen.
    bool reopenPort();

    // Ends the module's work for good (the module manager calls it when it
    // removes the module): its timers stop, the refresh list and the
    // command queue are emptied, and it sends no further request and emits
    // no further signal. The manager then asks the console to remove the
    // module's device, which closes the port at once.
    void release();
    bool isReleased() const { return released_; }

    // A module that no page shows reads its default refresh list on its
    // own line whenever it is connected, so its status and data stay
    // current; the shown module reads what its page asks for instead.
    // Turning it on while connected starts the default list at once; turning
    // it off stops that list and drops the reply to the command on the line.
    void setBackgroundRefresh(bool on);
    bool backgroundRefresh() const { return backgroundRefresh_; }
    // The newest reply text of every read command (not writes) answered with
    // data since the module last connected, by command, for a page that
    // starts showing the module.
    const std::map<std::string, QString>& latestReplies() const { return latestReplies_; }

signals:
    void portsUpdated(QStringList ports, QString selectedPort, int selectedBaudRate);
    void dataReceived();
    // A result line of a reply, as decoded.
    void readrecvd(QString jsonArray);
    // A reply text: model name, "\r\n", the command as sent, the data bytes.
    void datarecvd(QString jsonData);
    void showInfoMsg(QString msg);
    void boardStatusUpdated(EBoardStatus boardStatus);
    void portStatus(EPortStatus portStatus, QString portName);
    void resetStatistics();
    // The end of a console command (queueConsoleCommand).
    void consoleReplied(ConsoleReply reply);
    // A refresh read got no reply in time (RefreshTimeoutMs); it is sent again.
    void refreshReplyMissed();

public slots:
    void on_execcmd(QString cmd);
    void on_flushcmd();
    void onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value) override;
    void onSetSerialPort(QString portName);
    void onSetBaudRate(int baudRate);
    void onStartDataRefresh(std::vector<std::string> commandList);
    void onStopDataRefresh();
    QString onSettingRequested(QString settingName);
    void onSettingUpdated(QString settingName, QString settingValue);
    void onScreenSet(bool value);
    void onSaveCurrentProject(bool promptToSave);
    void onCommandTimeout();
    void onConnectionTimeout();
    void onResetStatistics();

protected:
    bool kmxScreen_ = false;

private:
    void connectToBoard();
    void onPortStatusChanged(EPortStatus status, const QString& portName);
    void setBoardStatus(EBoardStatus status);
    void sendCommand(); // currentCommand_ with property 8
    void sendRefreshCommand();
    // The line is free: the oldest queued page command goes on it.
    void sendQueuedCommand();
    // The line is free: the oldest console command goes on it if it is its
    // turn (the last command sent was not one, or nothing else waits).
    bool sendConsoleCommandIfDue();
    // The console command on the line has ended as given: its reply record.
    ConsoleReply takeConsoleReply(ConsoleReply::Outcome outcome);
    // Every console command not answered yet ends as lost.
    void loseConsoleCommands();
    void handleReply(const console::ReplyRecord& record);
    void handlePortState(const console::PortStateRecord& record);
    // Whether a data line can be the reply to the command on the line: there
    // must be one, and a reply that echoes its command line must echo it.
    bool answersCurrentCommand(const console::ReplyRecord& record) const;
    // The command on the line is given up (time-out, flush): a module that
    // does not echo may still answer it, and that reply is to be dropped.
    void expectLateReply();
    // Another live module that has chosen the port, or none.
    const ModuleBase* portHolder(const std::string& portName) const;
    void refusePort(const QString& portName, const ModuleBase& holder);

    QStringList ports_;
    console::PortConfiguration serialConfig_;
    std::string selectedPort_;
    EPortStatus portStatus_ = EPortStatus::Unknown;
    EBoardStatus boardStatus_ = EBoardStatus::None;
    QMutex commandMutex_;
    std::vector<std::string> refreshCommands_;
    std::size_t refreshPosition_ = 0;
    std::string currentCommand_;
    QTimer commandTimer_;
    bool discardReply_ = false;
    QTimer connectionTimer_;
    std::deque<std::string> commandQueue_;
    QString portProblem_;
    std::int32_t baudRateValue_ = 115200; // property 6's value, one per module
    bool released_ = false;
    bool backgroundRefresh_ = false;
    std::map<std::string, QString> latestReplies_;
    struct ConsoleCommand {
        quint64 ticket = 0;
        std::string line; // with its line end
    };
    std::deque<ConsoleCommand> consoleQueue_;
    quint64 consoleOnLine_ = 0;    // the ticket of the console command on the line, 0 for none
    quint64 lastTicket_ = 0;
    bool lastSentConsole_ = false; // the last command sent was a console command
    QElapsedTimer consoleClock_;   // since the console command on the line went out
    QString lastResultLine_;       // the result line of the reply being handled
    CommandHistory consoleHistory_;
    void keepLatestReply(const QString& text);
    bool echoSeen_ = false;       // the last data line carried an echo of its command
    bool replySinceSend_ = false; // a data line arrived since the last command went out
    int lateReplies_ = 0;         // replies still owed to given-up commands (modules without echo)
};
