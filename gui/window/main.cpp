// Varen Diagnostics: brings the program up in a fixed order, runs the event
// loop and takes the console down again before the process ends.

#include "appprojects.h"
#include "client.h"
#include "consolethread.h"
#include "mainwindow.h"
#include "modulemanager.h"
#include "renderingpath.h"
#include "tdimetatypes.h"
#include "themepalette.h"
#include "windowscreenshot.h"

#include <QApplication>
#include <QDebug>
#include <QStyleFactory>

#include <csignal>
#include <memory>

namespace {
const char* const OrganisationDomain = "varen-diagnostics.example";
const int ConsoleWaitRounds = 5;
const int ConsoleWaitMs = 1000;
} // namespace

int main(int argc, char* argv[])
{
    // A write past the file size limit fails with EFBIG instead of ending
    // the process: saves and log writes report it, and nothing is lost.
    std::signal(SIGXFSZ, SIG_IGN);
    registerMetaTypes();
    // Read by the web engine; the name is the switch itself, dashes included.
    qputenv("--autoplay-policy", "user-gesture-required");
    // The web engine shares OpenGL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    auto application = std::make_unique<QApplication>(argc, argv);
    // Before the first window with web content: the web engine and Qt Quick
    // take their rendering path from it.
    RenderingPath::apply();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCoreApplication::setOrganizationName(AppProjects::OrganisationName);
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(OrganisationDomain));
    QCoreApplication::setApplicationName(AppProjects::ApplicationName);
    QCoreApplication::setApplicationVersion(QStringLiteral(VAREN_VERSION));

    auto palette = std::make_unique<QPalette>(themePalette(QStringLiteral("Ocean")));
    QApplication::setPalette(*palette);

    auto* consoleThread = new gui::ConsoleThread();
    consoleThread->start();

    const auto manager = ModuleManager::createInstance();
    auto* client = new gui::Client(consoleThread, manager);

    MainWindow::setInstance(std::make_shared<MainWindow>(client));
    auto window = MainWindow::instance();
    window->init();

    client->startConsole();

    QObject::connect(window.get(), &MainWindow::closeConsole, consoleThread, &QThread::quit);
    QObject::connect(window.get(), &QObject::destroyed, consoleThread, &QThread::quit);
    QObject::connect(consoleThread, &QThread::finished, window.get(), &MainWindow::consoleFinished);

    window->show();
    WindowScreenshot* screenshot = WindowScreenshot::fromEnvironment(window.get(), application.get());

    qDebug() << "Executing...";
    int result = QApplication::exec();
    if (screenshot && screenshot->failed() && result == 0)
        result = 1;

    qDebug() << "Stopping client...";
    client->stopConsole();
    for (int counter = ConsoleWaitRounds; counter > 0 && !consoleThread->isFinished(); --counter) {
        qDebug() << QStringLiteral("Waiting for console thread: %1s").arg(counter);
        consoleThread->wait(ConsoleWaitMs);
    }
    qDebug() << "Exiting...";

    // Widgets and the web engine must end while the application object
    // still exists; so must the modules' timers.
    window.reset();
    MainWindow::setInstance(nullptr);
    ModuleManager::removeAllModules();

    if (consoleThread->isFinished()) {
        delete consoleThread;
        delete client;
    } else {
        // Deleting a running thread aborts the process, and the client lives
        // in that thread: leave both to the process's end.
        qDebug() << "Console thread did not finish; leaving it";
    }
    palette.reset();
    application.reset();
    return result;
}
