/*
 * Puts up the main window against a real console for a test and takes it down again. start() makes
 * the manager and client that createWindow() needs, and showWindow() and savePicture() need the
 * window. stop() undoes it all, also from the destructor.
 */
#include "windowrig.h"

#include "appprojects.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "modulewidget.h"
#include "pagescript.h"
#include "tdimetatypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace guitest {

WindowRig::WindowRig() = default;

WindowRig::~WindowRig() { stop(); }

void WindowRig::start()
{
    registerMetaTypes();
    QCoreApplication::setOrganizationName(AppProjects::OrganisationName);
    QCoreApplication::setApplicationName(AppProjects::ApplicationName);
    // No catalogue in the folder: the built-in descriptors.
    const QString catalogue = QDir::homePath() + QStringLiteral("/no-catalogue");
    QDir().mkpath(catalogue);
    manager = ModuleManager::createInstance(catalogue);
    consoleThread.start();
    client = std::make_unique<gui::Client>(&consoleThread, manager);
}

void WindowRig::createWindow(std::shared_ptr<IProjectDialogs> dialogs)
{
    window = std::make_shared<MainWindow>(client.get());
    MainWindow::setInstance(window);
    window->init();
    if (dialogs)
        window->setProjectDialogs(std::move(dialogs));
}

bool WindowRig::showWindow(const QSize& size)
{
    if (size.isValid())
        window->resize(size);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

bool WindowRig::savePicture(const QSize& size, const QString& path)
{
    window->resize(size);
    // The window system may apply the new size later, so the rest waits up to 30 seconds for it.
    if (!QTest::qWaitFor([&] { return window->size() == size; }, 30000)) {
        qWarning("The window did not take the size %dx%d", size.width(), size.height());
        return false;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out for it now
    auto* view = window->findChild<ModuleWidget*>();
    // Without a visible page view there is nothing to wait for, and the window is grabbed as it
    // is.
    if (view && view->isVisible() && view->view() &&
        !(waitForPageDrawn(view->view()) && QTest::qWaitFor([&] { return view->updatesEnabled(); }, 30000))) {
        qWarning("The page was not drawn at the window's size %dx%d", size.width(), size.height());
        return false;
    }
    QDir().mkpath(QFileInfo(path).path());
    if (!window->grab().save(path)) {
        qWarning("The picture %s was not saved", qPrintable(path));
        return false;
    }
    qInfo("Saved %s", qPrintable(path));
    return true;
}

void WindowRig::dropWindow()
{
    if (window)
        window->hide();
    MainWindow::setInstance(nullptr);
    window.reset();
}

void WindowRig::removeModules()
{
    // The modules are only quieted here and removed after the loop, so the list stays whole while
    // it is walked.
    for (const auto& module : manager->moduleList()) {
        module->onStopDataRefresh();
        module->onSetSerialPort(QString::fromLatin1(NoPortName));
    }
    manager->removeAll();
}

void WindowRig::stop(bool quietModules)
{
    dropWindow();
    if (manager) {
        if (quietModules)
            removeModules();
        else
            manager->removeAll();
    }
    // Null before start() and after an earlier stop(). The console is stopped while its thread
    // still runs, and the client, which was given that thread, goes only after the wait of at most
    // 5 seconds.
    if (client)
        client->stopConsole();
    consoleThread.quit();
    consoleThread.wait(5000);
    client.reset();
}

} // namespace guitest
