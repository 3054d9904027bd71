// Varen Diagnostics: brings the program up in a fixed order, runs the event
// loop and takes the console down again before the process ends.

#include "appprojects.h"
#include "client.h"
#include "consolethread.h"
#include "mainwindow.h"
#include "modulemanager.h"
#include "programdata.h"
#include "renderingpath.h"
#include "tdimetatypes.h"
#include "themepalette.h"
#include "windowscreenshot.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QStringList>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {
const char* const OrganisationDomain = "varen-diagnostics.example";
const int ConsoleWaitRounds = 5;
const int ConsoleWaitMs = 1000;

// --help and --version, answered before any application object exists, so
// that they need no display. Every other argument (Qt's own such as
// -platform, the web engine's, or one nobody knows) is left to the
// application as it always was; the answer is the exit status.
std::optional<int> answerInformationOptions(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // "-platform" is one option, not -p -l -a ...; "-h" still matches.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Diagnoses and configures fibre-link modules of the 372 family (372-KMX,\n"
        "372-WQN2, 372-MCX) and the 386-PBU over a serial port.\n"
        "Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
        "See varen-diagnostics(1)."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    // No "-v": the web engine's "--v=N" (its log's verbosity) would match it.
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the program's version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.parse(arguments); // options it does not know are not its business
    if (parser.isSet(help)) {
        // The help text names the executable from the application's
        // arguments; a core application needs no display either.
        QCoreApplication application(argc, argv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("varen-diagnostics %s\n", VAREN_VERSION);
        return 0;
    }
    return std::nullopt;
}
} // namespace

int main(int argc, char* argv[])
{
    // A write past the file size limit fails with EFBIG instead of ending
    // the process: saves and log writes report it, and nothing is lost.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const auto status = answerInformationOptions(argc, argv))
        return *status;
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
    // Desktops match the window to its desktop entry (and so its icon) by this.
    QGuiApplication::setDesktopFileName(QStringLiteral(VAREN_DESKTOP_ID));
    qInfo().noquote() << "Program data:" << ProgramData::directory();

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
