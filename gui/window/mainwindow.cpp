/*
 * Builds the main window and carries it from start-up through project loading to closing. init()
 * sets up widgets, menus and the saved layout; the project manager is created only at the first
 * consoleReady notice, which then loads the current project. Saving and loading pass through
 * writeProject() and readProject(), which work on a property tree. emptyProject_ ties these paths
 * together: it records that a project has no modules on purpose, so that no default module is
 * added to it. closeEvent() runs the way back: save, settle the module view, store the layout,
 * then wait for the console thread.
 */
#include "mainwindow.h"

#include "addmoduledialog.h"
#include "appprojects.h"
#include "commandconsole.h"
#include "mainview.h"
#include "mainwidget.h"
#include "modulelistpanel.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "programdata.h"
#include "htmlcomms.h"
#include "modulesettings.h"
#include "projectsettings.h"
#include "trendsampler.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#ifndef VAREN_VERSION
// Stands in when the build defines no version; the About box shows it.
#define VAREN_VERSION "unknown"
#endif

namespace pt = boost::property_tree;

const QString MainWindow::HelpManualFile = QStringLiteral("help/3305-OPM-07712.pdf");

namespace {

// init() reads under these names and closeEvent() writes under them; renaming one makes layouts
// already saved go unread.
const char* const SettingsGroup = "mainwindow";
const char* const GeometryKey = "geometry";
const char* const WindowStateKey = "windowState";
const char* const WindowIcon = ":/icons/VarenLogo372.png.ico";

std::shared_ptr<MainWindow>& instanceSlot()
{
    // Created at first use and shared by instance() and setInstance(). It holds a strong
    // reference, so the window lives until the slot is emptied, even after the caller's own
    // pointer is gone.
    static std::shared_ptr<MainWindow> window;
    return window;
}

// The action icons are named by resources the program may not carry; a
// missing one leaves the action without an icon.
QIcon iconIfPresent(const QString& path)
{
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

// The widgets are built in init(), not here: the entry point registers the instance first, so
// instance() already returns this window while it is being set up.
MainWindow::MainWindow(gui::Client* client, QWidget* parent) : QMainWindow(parent), client_(client) {}

MainWindow::~MainWindow() = default;

std::shared_ptr<MainWindow> MainWindow::instance()
{
    return instanceSlot();
}

void MainWindow::setInstance(std::shared_ptr<MainWindow> window)
{
    // This has to come before the move below, which leaves the parameter empty.
    IBridgeHost::setInstance(window);
    instanceSlot() = std::move(window);
}

void MainWindow::setProjectDialogs(std::shared_ptr<IProjectDialogs> dialogs)
{
    // May be called before or after the project manager exists: the dialogs are kept here, and
    // onConsoleReady() passes them on if the manager comes later.
    projectDialogs_ = std::move(dialogs);
    if (appProjects_ && projectDialogs_)
        appProjects_->setDialogs(projectDialogs_);
}

AddModuleDialog* MainWindow::addModuleDialog() const
{
    return addModuleDialog_.data();
}

QString MainWindow::helpManualPath()
{
    return ProgramData::directory() + QLatin1Char('/') + HelpManualFile;
}

// ---- set-up -----------------------------------------------------------------

void MainWindow::init()
{
    // Created before anything can ask for a project: writeProject() and readProject() both fail
    // without it.
    projectSettings_ = std::make_shared<ProjectSettings>();
    projectSettings_->setSoundEnabled(true);

    // The order matters: setupMenus() places actions that setupUi() creates and takes the toggle
    // action from the console dock made there.
    setupUi();
    setupMenus();

    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    settings.beginGroup(SettingsGroup);
    const QByteArray geometry = settings.value(GeometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // Restored only now because restoreState() can place only docks and toolbars that already
    // exist. Its version number, 0, must equal the one closeEvent() passes to saveState(), or the
    // state is rejected.
    const QByteArray state = settings.value(WindowStateKey).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
    settings.endGroup();

    // Set after the saved geometry, so a smaller saved window is enlarged to this size.
    setMinimumSize(960, 540);

    trends_ = new TrendSampler(this);
    // The cast is unchecked and relies on setupUi() having installed a MainWidget as the central
    // widget.
    if (auto* widget = static_cast<MainWidget*>(centralWidget())->view()->moduleWidget())
        widget->comms()->setTrends(trends_);
    if (const auto manager = ModuleManager::instance()) {
        trends_->attach(*manager);
        // Connected during init(), which the entry point runs before it starts the console, so the
        // first notice is not missed.
        connect(manager.get(), &ModuleManager::consoleReady, this, &MainWindow::onConsoleReady);
    }
}

void MainWindow::openLog()
{
    auto* widget = static_cast<MainWidget*>(centralWidget())->view()->moduleWidget();
    if (!widget)
        return;
    // The Trends page shown next asks for the summary (the file's name,
    // damaged lines, or why it could not be opened): what came before it
    // listened is not lost.
    if (!widget->comms()->openLog())
        return; // cancelled
    const auto manager = ModuleManager::instance();
    // Without a manager, a selected module or its settings the board stays empty. A log can
    // therefore be opened with no module at all; the page of the fallback family below is used
    // then.
    const ModuleBasePtr module = manager ? manager->selectedModule() : nullptr;
    const QString board = module && module->settings ? QString::fromStdString(module->settings->board) : QString();
    QString family = TrendSampler::familyOf(board);
    if (family.isEmpty())
        family = QStringLiteral("372-KMX");
    widget->view()->load(QUrl(QStringLiteral("qrc:/html/%1/trends.html?mode=log").arg(family)));
}

void MainWindow::setupUi()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1024, 768);
    setWindowIcon(iconIfPresent(QString::fromLatin1(WindowIcon)));

    const auto makeAction = [this](const char* name, const char* text, const char* toolTip, const char* icon) {
        auto* action = new QAction(this);
        // The object name is functional, not just a label: connectSlotsByName() at the end of
        // setupUi() finds the on_<name>_triggered slots by it.
        action->setObjectName(QString::fromLatin1(name));
        action->setText(tr(text));
        action->setToolTip(tr(toolTip));
        if (icon)
            action->setIcon(iconIfPresent(QString::fromLatin1(icon)));
        return action;
    };
    actionSettings = makeAction("actionSettings", "Settings", "Settings", ":/icons/appbar.settings.png");
    actionAddModules = makeAction("actionAddModules", "Modules", "Add Modules", ":/icons/appbar.modules.png");
    actionHelp = makeAction("actionHelp", "Help Manual...", "Help", ":/icons/appbar.book.perspective.help.png");
    actionAbout = makeAction("actionAbout", "About...", "About", ":/icons/appbar.question.png");
    actionSupport = makeAction("actionSupport", "Technical Support...", "Technical Support", ":/icons/appbar.message.png");
    actionNewProject = makeAction("actionNewProject", "New Project", "New Project", nullptr);
    actionOpenProject = makeAction("actionOpenProject", "Open Project", "Open Project", nullptr);
    actionSave = makeAction("actionSave", "Save", "Save Project", ":/icons/appbar.save.png");
    actionSaveAs = makeAction("actionSaveAs", "Save As...", "Save Project As", nullptr);
    for (QAction* action : {actionSettings, actionAddModules}) {
        action->setCheckable(true);
        action->setChecked(false);
        action->setAutoRepeat(false);
    }
    actionNewProject->setShortcut(QKeySequence(tr("Ctrl+N")));
    actionOpenProject->setShortcut(QKeySequence(tr("Ctrl+O")));
    actionSave->setShortcut(QKeySequence(tr("Ctrl+S")));

    auto* centralWidget = new MainWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    centralWidget->setSizePolicy(policy);
    setCentralWidget(centralWidget);
    // When the user removes the last module and no request is pending, the project counts as empty
    // on purpose. A later consoleReady notice then leaves it without a default module.
    connect(centralWidget->moduleList(), &ModuleListPanel::removedByUser, this, [this] {
        const auto manager = ModuleManager::instance();
        if (manager && manager->moduleList().empty() && manager->pendingRequestCount() == 0)
            emptyProject_ = true;
    });
    connect(centralWidget->moduleList(), &ModuleListPanel::addModuleRequested, this, [this] {
        // setChecked() does not emit triggered, so the slot is called directly to open the dialog.
        actionAddModules->setChecked(true);
        on_actionAddModules_triggered(true);
    });

    // Below the module view, hidden until asked for; the window state
    // (saved at close) keeps whether it shows and how tall it is.
    commandConsole_ = new CommandConsole(this);
    addDockWidget(Qt::BottomDockWidgetArea, commandConsole_);
    commandConsole_->hide();

    setWindowTitle(AppProjects::ApplicationName);
    // Has to follow the creation of the actions, since it searches the window's existing children
    // by name: actionHelp's triggered goes to on_actionHelp_triggered(), for example. Actions made
    // later in setupMenus() are connected by hand.
    QMetaObject::connectSlotsByName(this);
}

void MainWindow::onCommandConsoleToggled(bool shown)
{
    // Hiding the console returns the keyboard focus to the module view, if there is one.
    if (!shown) {
        if (auto* widget = static_cast<MainWidget*>(centralWidget())->view()->moduleWidget())
            widget->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // A first showing takes a third of the window's height at most.
    if (!commandConsoleSized_ && commandConsole_->height() < 160) {
        commandConsoleSized_ = true;
        // A third of the window's height, held between 160 and 320: a height of 768 gives 256,
        // while 1200 would give 400 and is cut to 320. The flag set above makes this happen once,
        // so a height the user chooses later is kept. A console already 160 or taller is left
        // alone.
        resizeDocks({commandConsole_}, {std::clamp(height() / 3, 160, 320)}, Qt::Vertical);
    }
    commandConsole_->raise();
    commandConsole_->setFocus(Qt::ShortcutFocusReason);
}

// The actions in the places a desktop user looks for them. The project
// commands wait for the project manager, which exists once the console is
// ready; the settings and support actions have nothing behind them and are
// not offered.
void MainWindow::setupMenus()
{
    actionExit = new QAction(tr("E&xit"), this);
    actionExit->setObjectName(QStringLiteral("actionExit"));
    actionExit->setShortcut(QKeySequence::Quit);
    connect(actionExit, &QAction::triggered, this, &QWidget::close);

    // Nothing is connected to these until onConsoleReady() creates the project manager, which also
    // enables them.
    for (QAction* action : {actionNewProject, actionOpenProject, actionSave, actionSaveAs})
        action->setEnabled(false);
    actionOpenLog = new QAction(tr("Open &Log..."), this);
    actionOpenLog->setObjectName(QStringLiteral("actionOpenLog"));
    actionOpenLog->setToolTip(tr("Plot a recorded continuous log on the Trends page"));
    connect(actionOpenLog, &QAction::triggered, this, &MainWindow::openLog);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(actionNewProject);
    file->addAction(actionOpenProject);
    file->addSeparator();
    file->addAction(actionSave);
    file->addAction(actionSaveAs);
    file->addSeparator();
    file->addAction(actionOpenLog);
    file->addSeparator();
    file->addAction(actionExit);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    actionCommandConsole = commandConsole_->toggleViewAction();
    actionCommandConsole->setObjectName(QStringLiteral("actionCommandConsole"));
    actionCommandConsole->setText(tr("Command &Console"));
    actionCommandConsole->setToolTip(tr("Show or hide the command console of the shown module"));
    actionCommandConsole->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    // Connected to triggered, not toggled: a dock shown by restoreState() or by code must not
    // resize itself or take the focus, only one the user asks for.
    connect(actionCommandConsole, &QAction::triggered, this, &MainWindow::onCommandConsoleToggled);
    view->addAction(actionCommandConsole);

    QMenu* modules = menuBar()->addMenu(tr("&Modules"));
    modules->addAction(actionAddModules);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(actionHelp);
    help->addSeparator();
    help->addAction(actionAbout);
}

// ---- console and modules ----------------------------------------------------

void MainWindow::onConsoleReady()
{
    const auto manager = ModuleManager::instance();
    // An existing project manager means the start-up below has already run. It must not run twice,
    // or the actions would be connected again and the project loaded over the open one.
    if (appProjects_) {
        // A later notice: only an empty project gets its default module
        // again. A module already asked for but not yet created counts.
        if (manager && !emptyProject_ && manager->moduleList().empty() && manager->pendingRequestCount() == 0)
            addDefaultModule();
        return;
    }

    appProjects_ = std::make_shared<AppProjects>(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    connect(actionNewProject, &QAction::triggered, appProjects_.get(), &AppProjects::onNewProject);
    connect(actionOpenProject, &QAction::triggered, appProjects_.get(), &AppProjects::onOpenProject);
    connect(actionSave, &QAction::triggered, appProjects_.get(), &AppProjects::onSave);
    connect(actionSaveAs, &QAction::triggered, appProjects_.get(), &AppProjects::onSaveAs);
    connect(appProjects_.get(), &AppProjects::newProject, this, &MainWindow::addDefaultModule);
    // Passes on dialogs set before the manager existed, ahead of the loading below.
    if (projectDialogs_)
        appProjects_->setDialogs(projectDialogs_);
    appProjects_->registerSaveObject(this);
    for (QAction* action : {actionNewProject, actionOpenProject, actionSave, actionSaveAs})
        action->setEnabled(true);

    // The result is judged only after exitRequested(), so that no default module is added to a
    // window that is about to close.
    const bool loaded = appProjects_->loadCurrentProject();
    if (appProjects_->exitRequested()) {
        // Another instance runs on these settings and the user chose to
        // leave: close as soon as the event loop runs, saving nothing.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    if (!loaded)
        addDefaultModule();
}

void MainWindow::addDefaultModule()
{
    const auto manager = ModuleManager::instance();
    if (!manager)
        return;
    // Cleared even if no descriptor matches below, so that a later consoleReady notice can try
    // again.
    emptyProject_ = false;
    const std::vector<ModuleDescriptorPtr> descriptors = manager->descriptorList();
    for (const auto& descriptor : descriptors) {
        // Only the first descriptor of this type is added; with none in the list the project stays
        // without modules.
        if (descriptor && descriptor->type == 4) {
            manager->AddModule(descriptor);
            return;
        }
    }
}

void MainWindow::consoleFinished()
{
    // closeEvent() polls this flag. It is not reset, so a thread that ended before the close costs
    // no wait.
    consoleFinished_ = true;
}

// ---- actions ----------------------------------------------------------------

void MainWindow::on_actionAddModules_triggered(bool triggered)
{
    if (!triggered)
        return;
    // An existing dialog is shown again as it is. Connecting only at creation matters: a second
    // connection of addModule would add each chosen module twice.
    if (!addModuleDialog_) {
        addModuleDialog_ = new AddModuleDialog(this);
        connect(addModuleDialog_.data(), &QObject::destroyed, this, &MainWindow::onAddModuleDialogDestroyed);
        if (const auto manager = ModuleManager::instance())
            connect(addModuleDialog_.data(), &AddModuleDialog::addModule, manager.get(), &ModuleManager::AddModule);
    }
    addModuleDialog_->show();
}

void MainWindow::onAddModuleDialogDestroyed()
{
    addModuleDialog_ = nullptr;
    // Keeps the action from signalling while its check mark is removed to match the closed dialog;
    // the blocker ends with the function.
    const QSignalBlocker blocker(actionAddModules);
    actionAddModules->setChecked(false);
}

void MainWindow::on_actionHelp_triggered(bool)
{
    const QString path = helpManualPath();
    const QFileInfo info(path);
    // Without a regular file at that path the action does nothing.
    if (info.exists() && info.isFile())
        QDesktopServices::openUrl(QUrl::fromUserInput(path));
}

void MainWindow::on_actionSupport_triggered(bool) {}

void MainWindow::on_actionAbout_triggered(bool)
{
    const QString name = AppProjects::ApplicationName;
    // The three values are filled in by one arg() call, so a percent sign followed by a digit
    // inside one of them is not taken for a placeholder.
    QMessageBox::about(this, tr("About %1").arg(name),
                       tr("<h3>%1</h3>"
                          "<p>Version %2</p>"
                          "<p>Model 372-N Unified Diagnostic GUI [372-5512-07] [A2]</p>"
                          "<p>Diagnoses and configures fibre-link modules of the 372 family "
                          "(372-KMX, 372-WQN2, 372-MCX) and the 386-PBU over a serial port.</p>"
                          "<p>Built with Qt %3.</p>")
                           .arg(name, QStringLiteral(VAREN_VERSION), QString::fromLatin1(qVersion())));
}

// ---- closing ----------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close asked for while this one waits for the console is the same close.
    if (inCloseSequence_) {
        event->ignore();
        return;
    }
    // Comes before anything is stopped or stored, so a refusal here leaves the window and its
    // modules working as before. The argument is true for a project other than the default one.
    if (appProjects_ && !appProjects_->saveBeforeClose(!appProjects_->isDefaultProject())) {
        event->ignore();
        return;
    }
    // Set before the module view is settled, since waiting or asking there can let another close
    // event in. Each way out from here has to clear it, or later attempts to close would be
    // ignored.
    inCloseSequence_ = true;
    // A page still writing a command list to its module: let it end, or ask.
    auto* moduleView = findChild<ModuleWidget*>();
    if (moduleView && !moduleView->settleCommandList()) {
        inCloseSequence_ = false;
        event->ignore();
        return;
    }
    qDebug() << "MainWindow() closing";

    // From here on the close is no longer refused. The layout is stored before the console is told
    // to stop, while the window and its docks are still in place.
    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    settings.beginGroup(SettingsGroup);
    settings.setValue(GeometryKey, saveGeometry());
    settings.setValue(WindowStateKey, saveState(0));
    settings.endGroup();
    settings.sync();

    // The entry point connects this to the console thread's quit().
    emit closeConsole();
    emit closing();

    // The thread's finished notice is queued to this thread: keep the event
    // loop turning until it has arrived. A console thread that does not end
    // must not keep the window open for ever; the entry point's own wait
    // follows.
    if (!consoleFinished_) {
        // A nested loop is needed because blocking here would keep the queued notice from being
        // delivered. Polling the flag every 10 ms, rather than waiting for one signal, also bounds
        // the wait: the same tick ends the loop once consoleFinishTimeoutMs_ has passed.
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QTimer tick;
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (consoleFinished_ || clock.elapsed() >= consoleFinishTimeoutMs_)
                loop.quit();
        });
        tick.start(10);
        loop.exec();
        if (!consoleFinished_)
            qDebug() << "MainWindow() console thread still running after" << consoleFinishTimeoutMs_ << "ms";
    }

    inCloseSequence_ = false;
    event->accept();
    QMainWindow::closeEvent(event);
}

// ---- the project's content --------------------------------------------------

bool MainWindow::writeProject(pt::ptree& tree)
{
    try {
        // Throws when the tree has no "project" node, which the handler below turns into false.
        // The caller must supply that node. The modules are written before the settings, so a
        // false result can leave the tree partly filled.
        pt::ptree& project = tree.get_child("project");
        ModuleManager::saveModules(project);
        return projectSettings_ && projectSettings_->write(project);
    } catch (const std::exception& error) {
        qDebug() << "MainWindow::writeProject()" << error.what();
        return false;
    }
}

// Restores the modules and settings from a project tree. The message may be null. It is cleared
// first and explains a refusal, but true can also come with a message, listing what could not be
// restored.
bool MainWindow::readProject(const pt::ptree& tree, QString* message)
{
    const auto setMessage = [message](const QString& text) {
        if (message)
            *message = text;
    };
    setMessage(QString());
    try {
        const auto project = tree.get_child_optional("project");
        if (!project) {
            setMessage(tr("The file holds no project."));
            return false;
        }
        // The whole project is checked before anything in the window changes.
        QString reason;
        if (!ModuleManager::instance()) {
            setMessage(tr("The modules cannot be restored yet."));
            return false;
        }
        if (!ModuleManager::checkSection(*project, &reason)) {
            setMessage(reason);
            return false;
        }
        if (!projectSettings_) {
            setMessage(tr("The project settings cannot be restored yet."));
            return false;
        }
        // The first step that changes the window: the open modules are gone after it, which is why
        // the checks that can refuse the file come before.
        ModuleManager::removeAllModules();
        QStringList notRestored;
        const bool requested = ModuleManager::loadModules(*project, &notRestored);
        projectSettings_->read(*project);
        // A project without modules stays so: the module list offers to add one.
        emptyProject_ = project->get_child("modules").count("module") == 0;
        // The board choice is offered only for a project saved without modules. One whose saved
        // modules all failed to load is handled below instead.
        if (emptyProject_)
            if (auto* central = qobject_cast<MainWidget*>(centralWidget()))
                central->view()->showBoardChoiceIfEmpty();
        // Saved modules of which none could be requested lead to the default module and a note
        // about it; if at least one was requested, the project keeps what it has.
        if (!requested && !emptyProject_) {
            notRestored << tr("None of the saved modules could be restored, so a 372-KMX module was added.");
            addDefaultModule();
        }
        // One note a line; the message is empty when there is nothing to report.
        setMessage(notRestored.join(QLatin1Char('\n')));
        return true;
    } catch (const std::exception& error) {
        qDebug() << "MainWindow::readProject()" << error.what();
        setMessage(QString::fromLocal8Bit(error.what()));
        return false;
    }
}

// Adds no module itself: the default one comes through AppProjects::newProject, which is connected
// to addDefaultModule(). The empty name puts the plain application title back.
void MainWindow::clearProject()
{
    if (projectSettings_)
        projectSettings_->reset();
    ModuleManager::removeAllModules();
    setProjectName(QString());
}

void MainWindow::setProjectName(const QString& name)
{
    // A project named "Bench" gives "Bench - " followed by the application's name.
    setWindowTitle(name.isEmpty() ? AppProjects::ApplicationName
                                  : name + QStringLiteral(" - ") + AppProjects::ApplicationName);
}
