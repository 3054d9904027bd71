/*
 * Runs the main window against a simulated board and follows a save from the settings page command
 * by command. start() has to succeed first, as it creates the simulator and the window, connects
 * the module and installs the handlers that fill the log. The handler on the view's sent commands
 * tracks the save: the unlock command opens it, the lock command closes it, and a stall set by
 * stallAt() takes effect in between. Waiting runs the event loop, so these handlers also fire
 * while a test step is blocked.
 */
#include "settingspagerig.h"

#include "pagescript.h"

#include "consolefixture.h"

#include "appprojects.h"
#include "htmlcomms.h"
#include "mainwindow.h"
#include "modulemanager.h"
#include "modulewidget.h"

#include "modsimprocess.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>

namespace guitest {

const QString SettingsPageRig::MainBoardSettings = QStringLiteral("qrc:/html/372-KMX/settings/motherboard-settings.html");
const QString SettingsPageRig::Unlock = QStringLiteral("w 43 01 6B 06\r\n");
const QString SettingsPageRig::Lock = QStringLiteral("w 43 01 00 06\r\n");

namespace {

// The command a reply answers: the line after the model's.
QString repliedCommand(const QString& reply)
{
    // For "A\r\nw 1\r\nOK", start is 1 and end is 6, so the three characters from position 3 are
    // taken: "w 1". Without a second line end the rest of the text is taken, and without a first
    // one the result is empty.
    const int start = reply.indexOf(QStringLiteral("\r\n"));
    if (start < 0)
        return QString();
    const int end = reply.indexOf(QStringLiteral("\r\n"), start + 2);
    return reply.mid(start + 2, end < 0 ? -1 : end - start - 2);
}

} // namespace

bool HookedPageDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    // The hook runs before the prepared answer is taken, so it can still queue the answer to this
    // very question.
    if (onConfirm)
        onConfirm(title);
    return ScriptedPageDialogs::confirm(parent, title, text);
}

SettingsPageRig::SettingsPageRig() = default;

SettingsPageRig::~SettingsPageRig()
{
    // A process halted by SIGSTOP answers nothing, so it is continued before the window and its
    // modules are shut down.
    if (stalled_)
        resume();
    windowRig_.stop(true); // the modules quiet first
    sim_.reset();
}

bool SettingsPageRig::start()
{
    sim_ = std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{"--board", "kmx", "--port", "201"});
    windowRig_.start();
    windowRig_.createWindow();
    // The console stays up after a close, so the board can be read; the
    // log tells when the window let it go.
    connect(window.get(), &MainWindow::closeConsole, this, [this] { log << QStringLiteral("closeConsole"); });
    window->setConsoleFinishTimeout(300);
    windowRig_.client->startConsole();
    if (!windowRig_.showWindow())
        return false;
    if (!waitUntil([&] { return window->appProjects() != nullptr; }, 10000))
        return false;
    window->appProjects()->setDialogs(projectDialogs);
    // Waits for exactly one module with no request outstanding; module() and moduleView() rely on
    // there being just one.
    if (!waitUntil([&] { return manager->pendingRequestCount() == 0 && manager->moduleList().size() == 1; }, 10000))
        return false;

    ModuleWidget* view = moduleView();
    if (!view)
        return false;
    view->comms()->setDialogs(pageDialogs);
    connect(view->comms(), &HtmlComms::cmd_executed, this, [this](QString command) {
        log << QStringLiteral("sent:") + command.trimmed();
        // Compared with its line end, as the constants have one; only the log entry is trimmed.
        // The flag is set before the check below, so the unlock itself is recorded as command 0.
        if (command == Unlock)
            inSave_ = true;
        if (!inSave_)
            return;
        saveCommands << command;
        // The command just added has index size - 1, so stallAt(2) halts the simulator at the
        // third command of the save. An index of -1 matches nothing, and going back to it makes
        // each request stall only once.
        if (saveCommands.size() - 1 == stallIndex_) {
            stallIndex_ = -1;
            stalled_ = true;
            sim_->signal(SIGSTOP);
        }
        // Cleared after the lock has been recorded, so the lock belongs to the save and commands
        // after it do not.
        if (command == Lock)
            inSave_ = false;
    });
    const ModuleBasePtr shown = module();
    connect(shown.get(), &ModuleBase::datarecvd, this,
            [this](QString reply) { log << QStringLiteral("reply:") + repliedCommand(reply).trimmed(); });

    // The port is chosen only once the module's own list names it.
    if (!waitUntil([&] { return shown->portList().contains(QStringLiteral("COM201")); }, 10000))
        return false;
    shown->onSetSerialPort(QStringLiteral("COM201"));
    return waitUntil([&] { return shown->boardState() == EBoardStatus::Connected; }, 15000);
}

ModuleBasePtr SettingsPageRig::module() const
{
    return manager && !manager->moduleList().empty() ? manager->moduleList().front() : nullptr;
}

ModuleWidget* SettingsPageRig::moduleView() const { return window ? window->findChild<ModuleWidget*>() : nullptr; }

QVariant SettingsPageRig::js(const QString& script)
{
    ModuleWidget* view = moduleView();
    return runPageScript(view ? view->view() : nullptr, script);
}

bool SettingsPageRig::openMainBoardSettings()
{
    ModuleWidget* view = moduleView();
    if (!view || !view->view())
        return false;
    // The document shown now is marked, so that it is told apart from the new one.
    js(QStringLiteral("window.__rigOldDocument = true; true"));
    view->view()->load(QUrl(MainBoardSettings));
    // Filled: the page is enabled again and the saved state recorded.
    return waitUntil(
        [&] {
            // The checks run in order, so the script is sent only when the address already
            // matches. An entry in savedSettings for this control shows that the page has got as
            // far as recording its state.
            return view->view() && view->view()->url() == QUrl(MainBoardSettings) &&
                   js(QStringLiteral("(function () { var e = document.getElementById('local_CH1_RS422');"
                                     " return window.__rigOldDocument !== true &&"
                                     " !!e && !e.disabled && typeof savedSettings === 'object' &&"
                                     " Object.prototype.hasOwnProperty.call(savedSettings, 'local_CH1_RS422'); })()"))
                       .toBool();
        },
        30000);
}

void SettingsPageRig::click(const QString& id)
{
    // The id is pasted into the script as it is, so it must not contain quotes.
    js(QStringLiteral("(function () { var l = document.querySelector('label[for=\"%1\"]');"
                      " (l || document.getElementById('%1')).click(); return true; })()")
           .arg(id));
}

void SettingsPageRig::pressSave()
{
    // Emptied first, so that the indexes of stallAt() count from this save. Set the stall before
    // pressing Save, because commands may go out while the script call is still waiting.
    saveCommands.clear();
    js(QStringLiteral("document.getElementById('save_button').click(); true"));
}

void SettingsPageRig::stallAt(int index) { stallIndex_ = index; }

void SettingsPageRig::resume()
{
    stalled_ = false;
    sim_->signal(SIGCONT);
}

int SettingsPageRig::readRegister(int page, int reg)
{
    const ModuleBasePtr shown = module();
    if (!shown)
        return -1;
    // Two upper-case digits each: page 1 and register 10 make the command "v 01 0A 0001\r\n".
    const auto hex = [](int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); };
    const QString command = QStringLiteral("v %1 %2 0001\r\n").arg(hex(page), hex(reg));
    QString data;
    const auto connection = connect(shown.get(), &ModuleBase::datarecvd, this, [&](QString reply) {
        // Only a reply that echoes this exact command as a whole line is taken, so replies to
        // other commands in the meantime are passed over. The data starts after the leading line
        // end and the echo.
        const int at = reply.indexOf(QStringLiteral("\r\n") + command);
        if (at >= 0)
            data = reply.mid(at + 2 + command.size()).trimmed();
    });
    shown->on_execcmd(command);
    waitUntil([&] { return !data.isEmpty(); }, 10000);
    // The handler refers to local variables, so it must be gone before the method returns.
    disconnect(connection);
    bool ok = false;
    // The first two digits are the byte: "6B" gives 107. No reply, or text that is not
    // hexadecimal, gives -1.
    const int value = data.left(2).toInt(&ok, 16);
    return ok ? value : -1;
}

} // namespace guitest
