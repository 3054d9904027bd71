/*
 * Drives a timed sequence that ends in one PNG of the window and the closing of that window. A
 * repeating timer calls poll(), which first waits for the module view to become visible, then asks
 * the page for its state by script. The answer comes back asynchronously through onPageState(),
 * which stores it for a later poll to judge and may click the board choice. Once the state is good
 * enough or a time limit has passed, finish() stops the timer and take() runs after the settling
 * delay.
 */
#include "windowscreenshot.h"

#include "modulebase.h"
#include "modulemanager.h"
#include "modulewidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QPixmap>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace {
// Tells the state of the shown page without changing it.
const char* const PageStateScript = R"JS((function () {
  if (document.querySelector('.board-selector[data-board="qrc:/html/372-KMX/stack-view.html"]')) return "choice";
  if (location.href.indexOf("qrc:/html/372-KMX/stack-view.html") !== 0) return "other";
  var board = document.querySelector("#local_stack .grid-item.motherboard");
  var loss = document.getElementById("outbound_link1_loss");
  var shown = document.body && document.body.style.visibility !== "hidden";
  return board && loss && loss.textContent !== "ND" && shown ? "live" : "waiting";
})())JS";

// The user's one click on the board choice page.
const char* const ChooseKmxScript =
    R"JS(document.querySelector('.board-selector[data-board="qrc:/html/372-KMX/stack-view.html"]').click())JS";
} // namespace

const char* const WindowScreenshot::EnvironmentVariable = "VAREN_SCREENSHOT";

WindowScreenshot::WindowScreenshot(QWidget* window, const QString& path, QObject* parent)
    : QObject(parent), window_(window), path_(path)
{
    sinceStart_.start();
    connect(&poll_, &QTimer::timeout, this, &WindowScreenshot::poll);
    poll_.start(PollMs);
}

WindowScreenshot* WindowScreenshot::fromEnvironment(QWidget* window, QObject* parent)
{
    const QString path = qEnvironmentVariable(EnvironmentVariable);
    if (path.isEmpty())
        return nullptr;
    // A relative path is resolved against the current directory here, so a later change of
    // directory does not move the picture.
    return new WindowScreenshot(window, QFileInfo(path).absoluteFilePath(), parent);
}

void WindowScreenshot::poll()
{
    if (!window_) {
        poll_.stop();
        return;
    }
    // The module view stays hidden until its first page has finished loading.
    auto* widget = window_->findChild<ModuleWidget*>();
    // Latched on the first sighting, so sinceLoad_ starts once and hiding the view later does not
    // restart the connect limit.
    if (!pageLoaded_ && widget && widget->isVisible()) {
        pageLoaded_ = true;
        sinceLoad_.start();
    }
    if (!pageLoaded_) {
        if (sinceStart_.elapsed() >= LoadTimeoutMs) {
            qWarning() << "Screenshot: no page finished loading within" << LoadTimeoutMs << "ms";
            // The picture is still taken after this, but failed() stays true even if saving works.
            failed_ = true;
            finish();
        }
        return;
    }

    const auto manager = ModuleManager::instance();
    const ModuleBasePtr module = manager ? manager->selectedModule() : nullptr;
    const bool connected = module && module->boardState() == EBoardStatus::Connected;
    // pageState_ holds the answer to an earlier query, so with PollMs at 200 a page that turns
    // live is noticed about one tick later.
    if (pageState_ == QLatin1String("live") || (pageState_ == QLatin1String("other") && connected)) {
        if (pageState_ == QLatin1String("live"))
            qDebug() << "Screenshot: the stack view shows live data";
        finish();
        return;
    }
    if (sinceLoad_.elapsed() >= ConnectTimeoutMs) {
        qWarning().noquote() << "Screenshot: no live data within" << ConnectTimeoutMs << "ms (page state"
                             << (pageState_.isEmpty() ? QStringLiteral("unknown") : pageState_)
                             << (connected ? ", module connected)" : ", module not connected)")
                             << "; taking the picture anyway";
        finish();
        return;
    }

    QWebEngineView* view = widget ? widget->view() : nullptr;
    if (asking_ || !view || !view->page())
        return;
    // Allows one query at a time: further polls still check the time limits but ask nothing until
    // onPageState() clears the flag.
    asking_ = true;
    // The answer may arrive after this object is gone, so the callback holds a guarded pointer
    // instead of a bare this.
    QPointer<WindowScreenshot> self(this);
    view->page()->runJavaScript(QString::fromLatin1(PageStateScript), [self](const QVariant& result) {
        if (self)
            self->onPageState(result.toString());
    });
}

void WindowScreenshot::onPageState(const QString& state)
{
    asking_ = false;
    pageState_ = state;
    if (state != QLatin1String("choice") || clicked_ || !window_)
        return;
    auto* widget = window_->findChild<ModuleWidget*>();
    if (QWebEngineView* view = widget ? widget->view() : nullptr) {
        // Set before the click, because later polls can still report "choice" until the next page
        // replaces this one.
        clicked_ = true;
        qDebug() << "Screenshot: choosing the 372-KMX board";
        view->page()->runJavaScript(QString::fromLatin1(ChooseKmxScript));
    }
}

void WindowScreenshot::finish()
{
    // An inactive timer means the picture is already scheduled, so a second call cannot schedule
    // another.
    if (!poll_.isActive())
        return;
    poll_.stop();
    QTimer::singleShot(SettleMs, this, &WindowScreenshot::take);
}

void WindowScreenshot::take()
{
    if (!window_)
        return;
    // The one file it was given and nothing else: no folder is made for it.
    const QPixmap picture = window_->grab();
    if (picture.isNull() || !picture.save(path_, "PNG")) {
        qWarning() << "Screenshot: could not save" << path_;
        failed_ = true;
    } else {
        qDebug() << "Screenshot saved:" << path_;
        emit saved(path_);
    }
    // Runs after a failed save too, so an unattended run does not stay open.
    window_->close();
}
