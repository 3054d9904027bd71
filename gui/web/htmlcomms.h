#pragma once

// The one object the pages see, registered on the module web view's channel
// as "qtobj". Every public slot is callable from page script (a result goes
// to the page's callback) and every signal reaches the page's handlers.
//
// It translates: page calls (texts) become the shown module's typed slots,
// project commands, dialogs and log-file operations; the module's signals
// become page signals with ints and JSON texts. It keeps no module state;
// its own state is the pages' open files and the files the user chose in
// its dialogs.
//
// The pages open two kinds of file. What a page saves (fopen: a data
// snapshot, a stack configuration) is written to a temporary file in the
// chosen file's folder and takes the chosen name only when the page closes
// it after writing (fclose): a save the page gives up, loses (its page goes,
// its renderer dies) or never closes (the program is killed) leaves an
// existing file as it was. A continuous log (fopen_log) is the chosen file
// itself, every record reaching it as it is written, so a recording
// survives the program's end.
//
// The slots that the module drives are private, so pages cannot call them;
// connectModule makes the module connections, disconnectModule undoes them.
// Everything runs on the user-interface thread.

#include "modulebase.h"
#include "tdimetatypes.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IPageDialogs;
class QFileDevice;
class TrendSampler;

class HtmlComms : public QObject {
    Q_OBJECT
    // The program's version, for the pages. The web channel reads it once
    // whenever a page's channel client initialises.
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    // Application settings group of the pages' dialog folders.
    static const QString DialogsGroup; // "dialogs"

    explicit HtmlComms(QObject* parent = nullptr);
    ~HtmlComms() override;

    // Replaces the real dialogs (tests answer them from a script).
    void setDialogs(std::shared_ptr<IPageDialogs> dialogs);

    // The sixteen direct connections between the module and this object.
    // disconnectModule undoes every connection made by connectModule.
    void connectModule(ModuleBase* module);
    void disconnectModule();

    // True when a page's channel client listens to any of the four signals
    // a freshly loaded page is sent (ports_updated, sound_enabled,
    // board_status, port_status). Signals sent before that are lost.
    bool pageListening() const;
    // How many channel clients have initialised so far (reads of version).
    int clientInitCount() const { return clientInits_; }

    QString version() const;

    // Command lists: a page that writes a list of commands (the settings
    // pages' saves, a stack configuration) tells when it begins, with the
    // writes that lock the boards again should the list be cut short, and
    // when it ends.
    bool commandListRunning() const { return commandListRunning_; }
    // The page of a running list is going away: its relocks are sent to the
    // module and the list is forgotten.
    void abandonCommandList();
    // Before the window closes: waits up to waitMs for a running list to
    // end. If it does not, asks whether to close anyway; on Yes the page's
    // commands are held back, the relocks are sent and their replies awaited
    // up to relockWaitMs. True when the window may close.
    bool settleCommandList(int waitMs, int relockWaitMs);
    // The trend histories the Trends page shows (none: the page shows none).
    void setTrends(TrendSampler* trends);
    // Asks the user for a log and starts reading it (trend_log_progress and
    // trend_log_loaded follow; a file that cannot be opened gets its
    // summary at once); false when there is nothing to read or the user
    // cancelled.
    bool openLog();

    // The page that was writing saves is gone: they are given up, and the
    // files they were to replace are left as they were.
    void abandonSaves();

    // Page commands go to the module again (a new page has started).
    void releasePageCommands() { pageCommandsHeld_ = false; }

    // {"selected":"COM3", "baudrate":"115200", "ports":["<None>", "COM3"]}
    // Names are escaped as JSON requires; ordinary names appear unchanged.
    // With descriptions (one per port, what is behind it: "COM3 — FTDI
    // FT232R USB UART (A1B2C3)") that say more than the names, one member
    // follows, which older pages ignore: "descriptions":["", "COM3 — ..."]
    // ("" where there is nothing to add).
    static QString portsJson(const QStringList& ports, const QString& selectedPort, int baudRate,
                             const QStringList& descriptions = QStringList());

signals:
    void updatemoduledata(QString jsonArray);
    void updateFileName(QString filePath);
    void replyrecvd(QString jsonData);
    void setproperty(QString prop, QString value);
    void board_status(int status);
    // problem: why the port did not open and what to do, "" for none.
    void port_status(int status, QString portName, QString problem);
    void ports_updated(QString jsonData);
    void sound_enabled(QString enabled);
    void setting_updated(QString settingName, QString settingValue);
    void info_msg(QString msg);
    void cmd_executed(QString command);
    QString setting_requested(QString settingName);
    void saveCurrentProject(bool promptToSave);
    void execcmd(QString cmd);
    void screenUpdated(bool isKMX);
    void flushcmd();
    void portSelected(QString port);
    void portBaudRate(int baudRate);
    void startDataRefresh(std::vector<std::string> commandList);
    void stopDataRefresh();
    // A log being read for the Trends page: how far (0 to 1000), then its
    // summary {"file","records","damaged","first","last","error"}.
    void trend_log_progress(int permille);
    void trend_log_loaded(QString summaryJson);

public slots:
    void qdebug(QString info);
    void exec(QString cmd);
    void flush();
    void start_data_refresh(QString jsonList);
    void start_MediaConverter_data_refresh(QString jsonList);
    void screenIsKMX(bool value);
    void stop_data_refresh();
    QString request_setting(QString settingName);
    void update_setting(QString settingName, QString settingValue);
    void update_port_selection(QString portName);
    void update_port_baudrate(QString baudRate);
    void update_sound_enabled(QString enabled);
    void new_project();
    void open_project();
    void save_project(QString promptToSave);
    void save_project_as();
    void exit_application();
    QString open_file_dialog(QString caption, QString filter, QString dir, QString dirSaveKey);
    QString save_file_dialog(QString caption, QString filter, QString dir, QString dirSaveKey);
    QString get_text_file(QString caption, QString filter, QString dir, QString dirSaveKey);
    QString confirm_dialog(QString title, QString text);
    QString alert_dialog(QString title, QString text);
    // A file the page saves (see the class comment): -1 when it cannot be
    // written there.
    int fopen(QString filePath);
    // A continuous log: the file itself, emptied, written record by record.
    int fopen_log(QString filePath);
    // Writes the text as UTF-8; false for an unknown handle or a write that
    // failed. A write that fails leaves none of its text in the file.
    bool fwrite(int handle, QString data);
    // Why the last failed write to the handle failed ("Disk full", or the
    // system's reason), "" when none failed.
    QString ferror(int handle);
    // Closes the file and frees the handle. A save replaces the chosen file
    // only if it was written to and no write failed. True when what was
    // written is in the chosen file.
    bool fclose(int handle);
    void show_directory(QString path);
    void begin_command_list(QString relockCommands);
    void end_command_list();
    // The Trends page: the shown module's history ("live") or the log's
    // ("log") after sinceMs, as JSON; a log to open (the user chooses it);
    // the summary of the log opened last ("" while it is read or before
    // any: trend_log_loaded brings it); following a log while it is
    // written; a CSV of what the charts show ("" when saved or cancelled,
    // else what went wrong).
    QString trend_history(QString mode, double sinceMs);
    void trend_open_log();
    QString trend_log_summary();
    void trend_follow_log(bool on);
    QString trend_export_csv(QString mode, double fromMs, double toMs, QString idsJson);

private slots:
    void onShowInfoMsg(QString msg);
    void onSetProperty(tdi::UInt16 deviceID, tdi::UInt32 propertyId, tdi::UInt32 size, void* value);
    void on_readrecvd(QString jsonArray);
    void on_datarecvd(QString jsonArray);
    void on_setproperty(QString prop, QString value);
    void on_boardStatus(EBoardStatus boardStatus);
    void on_portStatus(EPortStatus status, QString portName);
    void on_portsUpdated(QStringList ports, QString selectedPort, int selectedBaudRate);

private:
    friend class ModuleWidget; // forwards its setprop notice to on_setproperty

    enum class FileDialogKind { Open, Save };
    QString fileDialog(FileDialogKind kind, const QString& caption, const QString& filter, const QString& dir,
                       const QString& dirSaveKey);
    void emitRefresh(const QString& list, QChar separator);
    // A page's refresh list with the reads of the trend series it lacks, so
    // the shown module's trends are sampled on every page as on its own line.
    // Those added are kept, so that their empty replies do not reach the page.
    std::vector<std::string> withTrendReads(std::vector<std::string> commands);
    std::vector<std::string> trendReadsAdded(std::vector<std::string> commands) const;

    struct OpenFile {
        std::shared_ptr<QFileDevice> file; // a QSaveFile for a save, a QFile for a log
        bool save = false;
        bool written = false;
        bool failed = false;
        QString error; // of the last failed write
    };
    int openFile(const QString& filePath, bool save);

    std::map<int, OpenFile> openFiles_;
    // Every file the user chose in one of the dialogs; the pages may open
    // only these for writing.
    QSet<QString> chosenFiles_;
    std::shared_ptr<IPageDialogs> dialogs_;
    QList<QMetaObject::Connection> moduleConnections_;
    QPointer<ModuleBase> module_;
    QPointer<TrendSampler> trends_;
    std::vector<std::string> pageRefresh_; // the page's own refresh list while it runs
    std::set<std::string> addedReads_;     // the reads added to it, none of the page's own
    QList<QMetaObject::Connection> trendConnections_;
    mutable int clientInits_ = 0;

    bool commandListRunning_ = false;
    QStringList relocks_;        // of the running list
    QStringList relocksPending_; // sent, not yet answered
    bool pageCommandsHeld_ = false;
};
