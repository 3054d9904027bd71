#pragma once

// The widget in the main window's view area that shows the pages of the
// selected module: one web engine view, one web channel with the bridge
// object registered as "qtobj", and the module it currently shows.
//
// When the selection changes it rewires the bridge to the new module and
// loads the module type's home page; after every page load it pushes the
// module's state (ports, sound flag, board status, port status) to the
// page. A crashed render process is replaced by a new view on the same
// bridge object, after a pause that doubles with every crash in a row; a
// renderer that keeps crashing is said so in a notice over the view. The
// view shows only the program's own "qrc:" pages.

#include "tdimetatypes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <map>
#include <memory>

class HtmlComms;
class QGridLayout;
class QLabel;

class ModuleWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int RepaintDelayMs = 50;
    // After a load the state is pushed once the page listens for it, or
    // after this long if it never does; a client that still arrives, up to
    // LateClientMs after the load (a slow renderer on a loaded machine),
    // gets it again.
    static constexpr int PushTimeoutMs = 3000;
    static constexpr int LateClientMs = 30000;
    static constexpr int SettleMs = 200;
    // A crashed renderer's view is rebuilt after RebuildFirstDelayMs, the
    // pause doubling with each further crash in a row up to RebuildMaxDelayMs.
    // Crashes are in a row until a rebuilt page has run for StableMs. From
    // CrashNoticeCount crashes in a row on, the widget says so.
    static constexpr int RebuildFirstDelayMs = 1000;
    static constexpr int RebuildMaxDelayMs = 30000;
    static constexpr int StableMs = 10000;
    static constexpr int CrashNoticeCount = 3;
    // Closing while a page's command list runs waits this long for it.
    static constexpr int CommandListCloseWaitMs = 10000;
    static constexpr int RelockWaitMs = 3000;

    explicit ModuleWidget(QWidget* parent = nullptr);
    ~ModuleWidget() override;

    // Shows module (an empty pointer clears the selection and hides the widget).
    void setModule(ModuleBasePtr module);
    // With no module shown: the board choice page, whose choice is to
    // become a module (boardChosen); the next module shown without a board
    // of its own gets the board chosen.
    void showBoardChoice();
    static const QString BoardChoicePage; // the board choice page, asking for the choice

    // For the window and for tests.
    ModuleBasePtr module() const { return module_; }
    HtmlComms* comms() const { return comms_; }
    QWebEngineView* view() const { return view_; }
    QString currentUrl() const { return currentUrl_; }
    // The page the view opens for the shown module ("" without one): the
    // main page of the board it showed last, else its type's home page.
    QString homePage() const;
    // The main pages of the boards the page set serves.
    static const QStringList& boardPages();

    // For the window's close: lets a command list the page is writing end
    // (or asks); false when the window should stay open.
    bool settleCommandList();
    void setCommandListCloseWait(int ms) { commandListCloseWaitMs_ = ms; }

    // Crashes of the renderer since a page last ran for StableMs.
    int crashesInRow() const { return crashesInRow_; }
    // The notice over the view (hidden while there is nothing to say).
    QLabel* crashNotice() const { return crashNotice_; }

signals:
    void onloading();
    void onloaded(bool isHome, bool hasBck, bool hasForward);
    void setprop(QString prop, QString value);
    // A board was chosen on the board choice page while no module was shown.
    void boardChosen(QString page);

protected:
    // The widget draws nothing of its own; only the view inside it paints.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus terminationStatus, int exitCode);
    void onUrlChanged(QUrl url);
    void onRefreshTimeout();
    void onModuleRemoved(ModuleBasePtr modulePtr);
    void onExit();

private:
    void buildView();
    void loadHome();
    void onPushPoll();
    void pushState();
    void onRebuildTimeout();
    void placeCrashNotice();
    // Loads the shown module's home page once the page storage another
    // module's pages left behind (its session storage and board choice)
    // has been put aside and the shown module's own put in its place.
    void switchPages();

    QGridLayout* layout_ = nullptr;
    ModuleBasePtr module_;
    HtmlComms* comms_ = nullptr;
    QPointer<QWebEngineView> view_;
    QString currentUrl_;
    QUrl pushedUrl_; // the page last given the shown module's state
    QTimer refreshTimer_;
    QTimer pushTimer_;        // polls for the page's channel client after a load
    QElapsedTimer pushClock_; // since the load finished
    int clientsAtLoadStart_ = 0;
    int readyPolls_ = 0;
    bool pushedUnheard_ = false; // the state went out at PushTimeoutMs, before any client listened
    bool exiting_ = false; // onExit has run: no view is built again
    int commandListCloseWaitMs_ = CommandListCloseWaitMs;
    int crashesInRow_ = 0;
    QTimer rebuildTimer_; // the pause before a crashed view is rebuilt
    QTimer stableTimer_;  // a rebuilt page that runs this long ends the row
    QLabel* crashNotice_ = nullptr;
    quint64 switchTurn_ = 0; // counts module changes; an older switch's callback is stale
    // The pages' session storage of each module not shown (a JSON object),
    // kept while another module is shown.
    std::map<const ModuleBase*, QString> pageStores_;
    // Whose pages' state the view's storage holds (none before the first
    // page; it stays when that module is removed, until the next is shown).
    std::weak_ptr<ModuleBase> storageModule_;
    bool storageUsed_ = false;
    // The first page after a change of module gets what the module has read
    // on its own line meanwhile.
    bool replayPending_ = false;
    bool choosingBoard_ = false; // the board choice page is shown for no module
    QString chosenBoard_;        // the board chosen there, for the next module
};
