#include "modulewidget.h"

#include "htmlcomms.h"
#include "ibridgehost.h"
#include "modulebase.h"
#include "moduledescriptor.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "projectsettings.h"
#include "resourcepage.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

ModuleWidget::ModuleWidget(QWidget* parent) : QWidget(parent), comms_(new HtmlComms(this))
{
    setObjectName(QStringLiteral("ModuleWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(587, 411);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout_ = new QGridLayout(this);
    layout_->setObjectName(QStringLiteral("gridLayout"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    refreshTimer_.setSingleShot(true);

    connect(this, &ModuleWidget::setprop, comms_, &HtmlComms::on_setproperty);
    if (const auto host = IBridgeHost::instance()) {
        QWidget* window = host->hostWindow();
        if (window && window->metaObject()->indexOfSignal("closing()") >= 0)
            connect(window, SIGNAL(closing()), this, SLOT(onExit()));
    }
    if (const auto manager = ModuleManager::instance())
        connect(manager.get(), &ModuleManager::moduleRemoved, this, &ModuleWidget::onModuleRemoved);
    connect(&refreshTimer_, &QTimer::timeout, this, &ModuleWidget::onRefreshTimeout);
    pushTimer_.setInterval(10);
    connect(&pushTimer_, &QTimer::timeout, this, &ModuleWidget::onPushPoll);
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setTimerType(Qt::PreciseTimer); // never before its pause
    connect(&rebuildTimer_, &QTimer::timeout, this, &ModuleWidget::onRebuildTimeout);
    stableTimer_.setSingleShot(true);
    connect(&stableTimer_, &QTimer::timeout, this, [this] {
        crashesInRow_ = 0;
        crashNotice_->hide();
    });

    // Over the view, outside the layout.
    crashNotice_ = new QLabel(this);
    crashNotice_->setObjectName(QStringLiteral("crashNotice"));
    crashNotice_->setTextFormat(Qt::PlainText);
    crashNotice_->setWordWrap(true);
    crashNotice_->setAlignment(Qt::AlignCenter);
    crashNotice_->setMargin(8);
    crashNotice_->setStyleSheet(QStringLiteral("background-color: #FFF3C4; color: #000000; border-bottom: 1px solid #B08800;"));
    crashNotice_->hide();

    buildView();
    hide();
}

ModuleWidget::~ModuleWidget()
{
    // The view (and its channel) go before the bridge object they publish.
    // Its page answers a module switch's pending question as it goes: a
    // new turn leaves that answer unused.
    ++switchTurn_;
    delete view_.data();
}

const QString ModuleWidget::BoardChoicePage = QStringLiteral("qrc:/html/board-select.html?choose");

const QStringList& ModuleWidget::boardPages()
{
    static const QStringList pages{QStringLiteral("qrc:/html/372-KMX/stack-view.html"),
                                   QStringLiteral("qrc:/html/372-WQN2/main-view.html"),
                                   QStringLiteral("qrc:/html/372-MCX/MCX-main-view.html")};
    return pages;
}

QString ModuleWidget::homePage() const
{
    if (!module_)
        return QString();
    if (module_->settings) {
        const QString board = QString::fromStdString(module_->settings->board);
        if (boardPages().contains(board))
            return board;
    }
    return module_->descriptor ? module_->descriptor->effectiveHomepage() : ModuleDescriptor::BoardSelectPage;
}

void ModuleWidget::setModule(ModuleBasePtr module)
{
    comms_->disconnectModule();
    ModuleBasePtr previous = std::move(module_);
    module_ = std::move(module);
    pushedUrl_.clear();
    ++switchTurn_;
    choosingBoard_ = false;
    if (module_ && module_->settings && module_->settings->board.empty() && !chosenBoard_.isEmpty())
        module_->settings->board = chosenBoard_.toStdString();
    chosenBoard_.clear();
    // The module no page shows any more keeps itself current.
    if (previous && previous != module_ && !previous->isReleased())
        previous->setBackgroundRefresh(true);
    if (!module_) {
        hide();
        return;
    }
    replayPending_ = previous != module_ && module_->backgroundRefresh();
    module_->setBackgroundRefresh(false);
    switchPages();
}

namespace {

// The page origin's session storage as one JSON object.
// What waits for the next frame is written first, and the page writes no
// more (closeSessionWrites), so its exit adds nothing to the next module's.
const char* const CaptureSessionScript =
    "(function () { var o = {}; try { if (typeof closeSessionWrites === 'function') closeSessionWrites();"
    " for (var i = 0; i < sessionStorage.length; i++) {"
    " var k = sessionStorage.key(i); o[k] = sessionStorage.getItem(k); } } catch (e) {} return JSON.stringify(o); })()";

} // namespace

void ModuleWidget::showBoardChoice()
{
    if (module_ || !view_ || exiting_)
        return;
    choosingBoard_ = true;
    chosenBoard_.clear();
    view_->load(QUrl(BoardChoicePage));
}

void ModuleWidget::switchPages()
{
    // The pages keep their state in the storage of their origin, which
    // every page in the view shares: the register store and connection
    // flags in session storage, the board choice in local storage. They
    // belong to the module whose pages wrote them, so another module's
    // values never reach this one's pages: neither those of a module still
    // in the project nor those of one removed meanwhile (a new project's
    // module follows the old project's). Exchanged in the page still shown,
    // whose origin the next page shares; the first page of all has nothing
    // to hand over.
    const ModuleBasePtr holder = storageModule_.lock();
    const bool holderGone = !holder || holder->isReleased();
    const bool ownOrigin = view_ && view_->url().scheme() == QLatin1String("qrc");
    if (!storageUsed_ || holder == module_ || !ownOrigin) {
        storageModule_ = module_;
        storageUsed_ = true;
        comms_->connectModule(module_.get());
        loadHome();
        return;
    }
    // Until the new module's page loads, the old page (still shown, its
    // timers running) reaches no module and hears none: what it would ask
    // for or store belongs to neither.
    const quint64 turn = switchTurn_;
    QPointer<ModuleWidget> self(this);
    const std::weak_ptr<ModuleBase> left = holder;
    const auto captured = [self, turn, left, holderGone](const QVariant& value) {
        if (!self)
            return;
        const ModuleBasePtr module = left.lock();
        if (module && !module->isReleased() && value.type() == QVariant::String)
            self->pageStores_[module.get()] = value.toString();
        if (self->switchTurn_ != turn || !self->module_ || !self->view_)
            return;
        const auto stored = self->pageStores_.find(self->module_.get());
        const QString session = stored == self->pageStores_.end() ? QStringLiteral("{}") : stored->second;
        const QString board =
            self->module_->settings ? QString::fromStdString(self->module_->settings->board) : QString();
        // A module without a board of its own after a removed one opens
        // the board used last, as the choice page would; after a module
        // still in the project it is asked for.
        QString boardScript;
        if (boardPages().contains(board))
            boardScript = QStringLiteral("localStorage.setItem('currentBoard', '%1');").arg(board);
        else if (!holderGone)
            boardScript = QStringLiteral("localStorage.removeItem('currentBoard');");
        // The stored text is JSON, itself a script literal.
        const QString script = QStringLiteral("(function () { try { sessionStorage.clear(); var s = %1;"
                                              " for (var k in s) sessionStorage.setItem(k, s[k]); %2 } catch (e) {}"
                                              " return true; })()")
                                   .arg(session, boardScript);
        self->view_->page()->runJavaScript(script, [self, turn](const QVariant&) {
            if (self && self->switchTurn_ == turn && self->module_) {
                self->storageModule_ = self->module_;
                self->comms_->connectModule(self->module_.get());
                self->loadHome();
            }
        });
    };
    view_->page()->runJavaScript(QString::fromLatin1(CaptureSessionScript), captured);
}

void ModuleWidget::paintEvent(QPaintEvent*) {}

void ModuleWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCrashNotice();
}

void ModuleWidget::placeCrashNotice()
{
    crashNotice_->setFixedWidth(width());
    crashNotice_->adjustSize();
    crashNotice_->move(0, 0);
    crashNotice_->raise();
}

bool ModuleWidget::settleCommandList()
{
    return comms_->settleCommandList(commandListCloseWaitMs_, RelockWaitMs);
}

void ModuleWidget::buildView()
{
    view_ = new QWebEngineView(this);
    // The page belongs to the view, the channel to the page.
    auto* page = new ResourcePage(view_);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->setBackgroundColor(QColor(170, 170, 170));
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("qtobj"), comms_);
    page->setWebChannel(channel);
    view_->setPage(page);
    layout_->addWidget(view_, 0, 0);
    crashNotice_->raise();

    connect(view_, &QWebEngineView::loadStarted, this, &ModuleWidget::onLoadStarted);
    connect(view_, &QWebEngineView::loadFinished, this, &ModuleWidget::onLoadFinished);
    connect(view_, &QWebEngineView::urlChanged, this, &ModuleWidget::onUrlChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &ModuleWidget::onRenderProcessTerminated);
}

void ModuleWidget::loadHome()
{
    if (module_ && view_)
        view_->load(QUrl(homePage()));
}

void ModuleWidget::onLoadStarted()
{
    // The page that ran a command list, or was saving a file, is gone and
    // cannot finish it.
    comms_->abandonCommandList();
    comms_->abandonSaves();
    comms_->releasePageCommands();
    setUpdatesEnabled(false);
    pushTimer_.stop();
    readyPolls_ = 0;
    clientsAtLoadStart_ = comms_->clientInitCount();
    emit onloading();
}

// A page that failed to load is handled like one that loaded.
void ModuleWidget::onLoadFinished(bool)
{
    show();
    if (view_) {
        QWebEngineHistory* history = view_->history();
        const QUrl first = history->count() > 0 ? history->itemAt(0).url() : QUrl();
        const bool isHome = first.isEmpty() || view_->url() == first;
        emit onloaded(isHome, history->canGoBack(), history->canGoForward());
    }
    pushClock_.start();
    readyPolls_ = 0;
    pushedUnheard_ = false;
    pushTimer_.start();
    onPushPoll();
    refreshTimer_.start(RepaintDelayMs);
    if (crashesInRow_ > 0)
        stableTimer_.start(StableMs);
}

// Signals sent before the new page's channel client is ready are lost to
// it: a fresh channel is not yet connected to them, and an older one would
// deliver them before the client has its handlers. So the state goes out
// once the new document's client has fetched the bridge object (it reads
// the version property) and the channel listens to the page's signals,
// plus a short settling time (SettleMs) in which the rest of the handlers the client connects
// in the same turn arrive. A page that never listens gets it after
// PushTimeoutMs. Polled, so the push never runs inside the channel's own
// message handling and always follows its answer to the client.
void ModuleWidget::onPushPoll()
{
    const bool ready = comms_->clientInitCount() != clientsAtLoadStart_ && comms_->pageListening();
    if (!ready) {
        readyPolls_ = 0;
        const qint64 elapsed = pushClock_.elapsed();
        if (elapsed >= PushTimeoutMs && !pushedUnheard_) {
            pushedUnheard_ = true;
            if (module_)
                pushState();
        }
        if (elapsed >= LateClientMs)
            pushTimer_.stop();
        return;
    }
    // The client connects its handlers right after it has the object, but
    // their messages reach the channel later, the later the busier the
    // machine: give them SettleMs.
    if (++readyPolls_ * pushTimer_.interval() < SettleMs)
        return;
    pushTimer_.stop();
    readyPolls_ = 0;
    if (module_)
        pushState();
}

// The state a freshly loaded page needs, in the order the pages expect.
void ModuleWidget::pushState()
{
    // The same page again is a reload: a port that did not open (another
    // program had it) is tried again, and the page hears the outcome.
    const QUrl url = view_ ? view_->url() : QUrl();
    if (!url.isEmpty() && url == pushedUrl_)
        module_->reopenPort();
    pushedUrl_ = url;

    const int baudRate = module_->settings ? module_->settings->baudrate : 115200;
    emit module_->portsUpdated(module_->portList(), module_->selectedPortName(), baudRate);

    const auto host = IBridgeHost::instance();
    const auto settings = host ? host->projectSettings() : nullptr;
    emit comms_->sound_enabled(settings && settings->soundEnabled() ? QStringLiteral("True") : QStringLiteral("False"));

    emit comms_->board_status(static_cast<int>(module_->boardState()));
    emit comms_->port_status(static_cast<int>(module_->portState()), module_->selectedPortName(),
                             module_->portProblem());

    // What the module has read on its own line meanwhile: the page shows
    // the module's live data at once, before its own reads come back.
    const bool replay = replayPending_;
    replayPending_ = false;
    if (replay && module_->boardState() == EBoardStatus::Connected)
        for (const auto& reply : module_->latestReplies())
            emit comms_->replyrecvd(reply.second);
}

void ModuleWidget::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus terminationStatus,
                                             int exitCode)
{
    const char* status = QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(terminationStatus);
    qDebug().noquote() << "Render process was terminated:" << status
                       << QStringLiteral("%1/0x%2").arg(exitCode).arg(static_cast<uint>(exitCode), 0, 16);
    // Only the shown view is replaced, and none once the window is closing.
    if (exiting_ || !view_ || sender() != view_->page())
        return;

    // Whatever command list or save the page was writing ends here.
    comms_->abandonCommandList();
    comms_->abandonSaves();
    if (layout_->count() > 0) {
        QLayoutItem* item = layout_->takeAt(0);
        // The dead view goes once its own notice has returned.
        if (QWidget* dead = item->widget()) {
            dead->hide();
            dead->deleteLater();
        }
        delete item;
    }
    view_ = nullptr;

    // A renderer that keeps crashing is not rebuilt at once, over and over.
    stableTimer_.stop();
    ++crashesInRow_;
    const int delay = crashesInRow_ > 6 ? RebuildMaxDelayMs
                                        : std::min(RebuildMaxDelayMs, RebuildFirstDelayMs << (crashesInRow_ - 1));
    qDebug().noquote() << QStringLiteral("Render process crash %1 in a row; rebuilding the view in %2 ms")
                              .arg(crashesInRow_)
                              .arg(delay);
    if (crashesInRow_ >= CrashNoticeCount) {
        crashNotice_->setText(tr("The page display has stopped unexpectedly %1 times in a row. "
                                 "It is restarted after a pause, %2 s this time.")
                                  .arg(crashesInRow_)
                                  .arg(delay / 1000));
        placeCrashNotice();
        crashNotice_->show();
    }
    rebuildTimer_.start(delay);
}

void ModuleWidget::onRebuildTimeout()
{
    if (exiting_ || view_)
        return;
    buildView();
    loadHome();
}

void ModuleWidget::onUrlChanged(QUrl url)
{
    currentUrl_ = url.toDisplayString();
    // A board's main page names the board the module is: it opens there next time.
    const QString page = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (module_ && module_->settings && boardPages().contains(page))
        module_->settings->board = page.toStdString();
    if (!module_ && choosingBoard_ && boardPages().contains(page)) {
        choosingBoard_ = false;
        chosenBoard_ = page;
        emit boardChosen(page);
    }
}

void ModuleWidget::onRefreshTimeout() { setUpdatesEnabled(true); }

void ModuleWidget::onModuleRemoved(ModuleBasePtr modulePtr)
{
    if (modulePtr)
        pageStores_.erase(modulePtr.get());
    if (!modulePtr || modulePtr != module_)
        return;
    comms_->disconnectModule();
    module_.reset();
    hide();
}

void ModuleWidget::onExit()
{
    exiting_ = true;
    rebuildTimer_.stop();
    ++switchTurn_; // no module switch goes on in a view that is going
    if (view_)
        view_->deleteLater();
}
