#include "configcommand.h"

#include "advancedscripts.h"
#include "clidialogs.h"
#include "cliprogram.h"
#include "clisession.h"
#include "interruption.h"
#include "registerrefresh.h"
#include "relocker.h"
#include "textfile.h"

#include "channels/portdirectory.h"

#include <boost/algorithm/string/trim.hpp>

#include <iostream>

namespace po = boost::program_options;

namespace varencli {

namespace {

std::string withoutLineEnd(const std::string& text) { return boost::algorithm::trim_right_copy(text); }

} // namespace

int ConfigCommand::run(
    const po::variables_map& options, const std::vector<std::string>& args, const CliOptions& globals)
{
    const std::string action = args.empty() ? "" : args.front();
    if ((action != "save" && action != "load") || args.size() != 3)
        throw UsageError("config takes save COMn FILE, or load COMn FILE");
    if (tdi::PortDirectory::portNumber(args[1]) < 0)
        throw UsageError("'" + args[1] + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    if (globals.model != "372")
        throw UsageError("stack configurations are of the 372-KMX: leave --model at 372");
    const CliDialogs dialogs(options.count("yes") != 0, options.count("verbose") != 0);
    try {
        return action == "save" ? save(dialogs, args[1], args[2], globals) : load(dialogs, args[1], args[2], globals);
    } catch (const PageScripts::Error& error) {
        throw Failure(ExitModuleFailed, std::string("the advanced page's script failed: ") + error.what());
    }
}

int ConfigCommand::save(
    const CliDialogs& dialogs, const std::string& port, const std::string& path, const CliOptions& globals)
{
    AdvancedScripts page(AdvancedScripts::Board::Kmx);
    const std::string failure = page.saveFailure(path, true);
    TextFile::checkWritable(path, failure);

    CliSession session(globals);
    session.open(port);
    dialogs.progress(page.progress("refreshing"));
    RegisterRefresh::run(session, page, page.configReads(), dialogs);
    dialogs.progress(page.progress("writing"));
    const std::string question = page.mismatchQuestion();
    if (!question.empty())
        dialogs.confirm(question, "no file written");
    const auto file = page.configFile();
    if (!file.error.empty())
        throw Failure(ExitModuleFailed, file.error);
    TextFile::write(path, file.text, failure);
    return ExitSuccess;
}

int ConfigCommand::load(
    const CliDialogs& dialogs, const std::string& port, const std::string& path, const CliOptions& globals)
{
    AdvancedScripts page(AdvancedScripts::Board::Kmx);
    // The file's own checks first: a file that cannot be loaded is refused
    // before the port is opened.
    const auto checked = page.checkConfig(TextFile::read(path));
    if (!checked.error.empty())
        throw TextFile::refused(path, checked.error);

    CliSession session(globals);
    // A port that goes away and comes back is opened again to lock the boards.
    session.console().followPorts(true);
    session.open(port);
    dialogs.progress(page.progress("preparing"));
    RegisterRefresh::run(session, page, page.configReads(), dialogs);
    dialogs.progress(page.progress("checking"));
    const std::string notDone = "nothing written to " + port;
    if (!checked.checksumMatches)
        dialogs.confirm(page.checksumQuestion(), notDone);
    const auto plan = page.loadPlan(checked.data);
    if (!plan.discrepancyQuestion.empty())
        dialogs.confirm(plan.discrepancyQuestion, notDone);
    dialogs.progress(page.progress("verifying"));
    if (!plan.ttlQuestion.empty())
        dialogs.confirm(plan.ttlQuestion, notDone);

    dialogs.progress(page.progress("writing"));
    const auto failures = send(session, page, plan.commands, dialogs);
    if (failures.empty())
        return ExitSuccess;
    for (const auto& text : failures)
        std::cerr << "varen-cli: " << text << '\n';
    throw Failure(ExitModuleFailed,
        std::to_string(failures.size()) + " of the " + std::to_string(plan.commands.size()) +
            " commands went without a reply or failed; the others were sent");
}

std::vector<std::string> ConfigCommand::send(CliSession& session, const AdvancedScripts& page,
    const std::vector<std::string>& commands, const CliDialogs& dialogs)
{
    // The page blocks for its pause after each command and then waits for
    // the reply; the boards store each setting as it is written.
    const std::chrono::milliseconds pause(page.commandDelayMs());
    Relocker relocker(page.relockCommands(commands), [&page](unsigned p) { return page.lockedBoardName(p); });
    std::vector<std::string> failures;
    std::size_t sent = 0;
    // The load cut short after `sent` commands: the boards locked again
    // where that can be done, and the Failure that ends the command.
    const auto cutShort = [&](bool portGone) {
        const std::string done = sent == commands.size()
            ? "all " + std::to_string(sent) + " commands were sent"
            : std::to_string(sent) + " of the " + std::to_string(commands.size()) + " commands were sent, the rest not";
        if (!relocker.anyUnlocked())
            return portGone ? session.lost(done) : Interruption::failure(done + "; " + session.port() + " released");
        const std::string boards = relocker.unlockedBoards();
        if (portGone)
            std::cerr << "varen-cli: " << session.port() << " went away; " << boards
                      << " may be unlocked; to lock again, waiting up to " << session.options().timeout
                      << " s for the port to return\n"
                      << std::flush;
        const bool locked = relocker.relock(session, session.options().wait());
        const std::string state = locked ? boards + (portGone ? " locked again after the port returned" : " locked again")
                                         : boards + " may still be unlocked (load the file again, or save the "
                                                    "settings in the window, once the module answers)";
        return portGone ? session.lost(done + "; " + state)
                        : Interruption::failure(done + "; " + state + "; " + session.port() + " released");
    };
    for (const auto& command : commands) {
        if (Interruption::requested())
            throw cutShort(false);
        dialogs.detail(withoutLineEnd(command));
        const auto started = std::chrono::steady_clock::now();
        relocker.sending(command);
        ++sent;
        const auto reply = session.console().command(command, pause + session.options().wait());
        if (!reply && session.console().portLost())
            throw cutShort(true);
        if (!reply && Interruption::requested())
            throw cutShort(false);
        if (!reply)
            failures.push_back(withoutLineEnd(page.commandTimedOut(withoutLineEnd(command))));
        else if (!reply->success)
            failures.push_back("Command '" + withoutLineEnd(command) + "' failed (COMMAND FAILED)");
        else
            relocker.answered(command);
        if (!Interruption::sleepUntil(started + pause))
            throw cutShort(false);
    }
    return failures;
}

} // namespace varencli
