/*
 * Sends the read commands one after another over the session's console and hands each good reply
 * to the page's register store, keeping the others as skipped. A lost port, a prompt of another
 * family or a signal throws out of the loop at once. Whether the refresh as a whole has failed is
 * decided only after the last command.
 */
#include "registerrefresh.h"

#include "advancedscripts.h"
#include "clidialogs.h"
#include "cliprogram.h"
#include "clisession.h"
#include "interruption.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <iostream>

namespace varencli {

std::vector<std::string> RegisterRefresh::run(
    CliSession& session, AdvancedScripts& page, const std::vector<std::string>& commands, const CliDialogs& dialogs)
{
    std::vector<std::string> skipped;
    std::size_t failed = 0;
    for (const auto& command : commands) {
        const std::string shown = boost::algorithm::trim_right_copy(command);
        dialogs.detail(shown);
        const auto reply = session.console().command(command, session.options().wait());
        // A missing reply has several causes, so those that end the run are tested before it is
        // put down as a mere skip.
        if (!reply && session.console().portLost())
            throw session.lost("nothing written");
        if (!reply && !session.console().otherFamilyPrompt().empty())
            throw session.otherFamily();
        if (!reply && Interruption::requested())
            throw Interruption::failure("nothing written; " + session.port() + " released");
        if (!reply || !reply->success) {
            std::cerr << "varen-cli: " << (reply ? "COMMAND FAILED" : "COMMAND TIMED OUT") << ": '" << shown
                      << "' (skipped)\n";
            skipped.push_back(command);
            // Counts only reads that were answered with a failure; a time-out adds 0. This is what
            // later tells a module that refuses from one that is silent.
            failed += reply ? 1 : 0;
            continue;
        }
        page.storeReply(command, reply->data);
    }
    // An empty list needs its own test, since 0 < 0 is false and would fall through to the throws.
    // With 5 commands and 4 skipped this still returns normally.
    if (commands.empty() || skipped.size() < commands.size())
        return skipped;
    if (failed > 0)
        throw Failure(ExitModuleFailed, "the module failed or did not answer every read; nothing written");
    throw Failure(ExitNoAnswer,
        (boost::format("no answer from %s to any of its %u reads within %g s each (is the "
                       "module on and connected, at --baud %d?); nothing written") %
            session.port() % commands.size() % session.options().timeout % session.options().baud)
            .str());
}

} // namespace varencli
