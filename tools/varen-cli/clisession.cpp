#include "clisession.h"

#include "cliprogram.h"
#include "interruption.h"

#include <boost/format.hpp>

namespace varencli {

namespace {

// The line as the module reads it: with its CR LF.
std::string commandLine(const std::string& line)
{
    return line.find('\r') == std::string::npos ? line + "\r\n" : line;
}

} // namespace

CliSession::CliSession(const CliOptions& options) : options_(options), console_(options.consoleModel())
{
    console_.stopWhen(&Interruption::flag());
}

void CliSession::open(const std::string& port)
{
    port_ = port;
    const auto opened = console_.open(port, options_.baud, options_.wait());
    switch (opened.outcome) {
    case CliConsole::OpenResult::Done:
        return;
    case CliConsole::OpenResult::NotAPort:
        throw Failure(ExitPortUnavailable, port + " is not a port of this machine (see varen-cli ports)");
    case CliConsole::OpenResult::InUse:
        throw Failure(ExitPortUnavailable,
                      port + " is in use by " + (opened.holder.empty() ? "another program" : opened.holder) +
                          "; close it there, or choose another port");
    case CliConsole::OpenResult::Refused:
        throw Failure(ExitPortUnavailable, "cannot open " + port + ": " + opened.reason);
    case CliConsole::OpenResult::NoAnswer:
        break;
    }
    throw Failure(ExitPortUnavailable, "the console did not open " + port + " in time");
}

bool CliSession::reopen(std::chrono::milliseconds wait) { return console_.reopen(port_, options_.baud, wait); }

Failure CliSession::lost(const std::string& outcome) const
{
    return Failure(ExitPortUnavailable, port_ + " went away (was it unplugged?)" + (outcome.empty() ? "" : "; " + outcome));
}

Failure CliSession::otherFamily() const
{
    const std::string prompt = console_.otherFamilyPrompt();
    if (options_.model == "386")
        return Failure(ExitModuleFailed, port_ + " answers as a 372-KMX family module (its prompt " + prompt +
                                             "), not as a 386-PBU: leave out --model 386 (or give --model 372)");
    return Failure(ExitModuleFailed, port_ + " answers as a 386-PBU (its prompt " + prompt +
                                         "), not as a 372-KMX family module: read it with --model 386");
}

std::optional<CliConsole::Reply> CliSession::tryCommand(const std::string& line)
{
    auto reply = console_.command(commandLine(line), options_.wait());
    if (!reply || !reply->success)
        return std::nullopt;
    return reply;
}

CliConsole::Reply CliSession::roundTrip(const std::string& line)
{
    const std::string shown = line.substr(0, line.find('\r'));
    const auto reply = console_.command(commandLine(line), options_.wait());
    if (!reply && console_.portLost())
        throw lost();
    if (!reply && !console_.otherFamilyPrompt().empty())
        throw otherFamily();
    if (!reply && Interruption::requested())
        throw Interruption::failure(port_ + " released");
    if (!reply)
        throw Failure(ExitNoAnswer, (boost::format("no answer from %s to '%s' within %g s (is the module on and "
                                                   "connected, at --baud %d?)") %
                                     port_ % shown % options_.timeout % options_.baud)
                                        .str());
    if (!reply->success)
        throw Failure(ExitModuleFailed, "the module answered COMMAND FAILED to '" + shown + "'");
    return *reply;
}

} // namespace varencli
