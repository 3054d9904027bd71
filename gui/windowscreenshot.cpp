/*
 * Photographs a window unattended once its module view is visible and the selected module is
 * connected, or once waiting has taken too long. A 200 ms timer drives poll(), which holds the
 * waiting rules, then stops the timer and schedules take() after the settling delay. take() saves
 * the picture and closes the window whether or not saving worked.
 */
#include "windowscreenshot.h"

#include "modulebase.h"
#include "modulemanager.h"
#include "modulewidget.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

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
    // Made absolute now, so a later change of the working directory does not move the file.
    return new WindowScreenshot(window, QFileInfo(path).absoluteFilePath(), parent);
}

void WindowScreenshot::poll()
{
    if (!window_) {
        poll_.stop();
        return;
    }
    // The module view stays hidden until its first page has finished loading.
    const auto* view = window_->findChild<ModuleWidget*>();
    if (!pageLoaded_ && view && view->isVisible()) {
        pageLoaded_ = true;
        sinceLoad_.start();
    }

    const auto manager = ModuleManager::instance();
    const ModuleBasePtr module = manager ? manager->selectedModule() : nullptr;
    const bool connected = module && module->boardState() == EBoardStatus::Connected;

    // sinceLoad_ is read only after pageLoaded_ has started it. The 60 s limit below counts from
    // the start and ends the wait by itself: a page loaded at 50 s leaves 10 s for the connection.
    const bool ready = pageLoaded_ && (connected || sinceLoad_.elapsed() >= ConnectTimeoutMs);
    if (!ready && sinceStart_.elapsed() < LoadTimeoutMs)
        return;
    if (!pageLoaded_) {
        qWarning() << "Screenshot: no page finished loading within" << LoadTimeoutMs << "ms";
        failed_ = true;
    } else if (!connected) {
        qWarning() << "Screenshot: the module did not connect; taking the picture anyway";
    }
    poll_.stop();
    QTimer::singleShot(SettleMs, this, &WindowScreenshot::take);
}

void WindowScreenshot::take()
{
    if (!window_)
        return;
    // save() creates no folders; a failure here shows up as a failed save.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QPixmap picture = window_->grab();
    if (picture.isNull() || !picture.save(path_, "PNG")) {
        qWarning() << "Screenshot: could not save" << path_;
        failed_ = true;
    } else {
        qDebug() << "Screenshot saved:" << path_;
        emit saved(path_);
    }
    window_->close();
}
