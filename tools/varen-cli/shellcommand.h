#pragma once

// varen-cli shell: the module's own command line. Each line typed goes to
// the module as a command; its reply is shown as the module sent it (the
// result line, then the data line), a time-out as such. On a terminal the
// line is edited with libedit (emacs keys, or what ~/.editrc sets) and the
// history is kept in historyPath(); "exit", "quit", Ctrl-D and Ctrl-C
// leave. Other input (a file, a pipe) is read a line at a time, without
// editing, prompt or history.

#include <string>
#include <vector>

namespace varencli {

struct CliOptions;
class CliSession;

class ShellCommand {
public:
    // UsageError unless args is one port name.
    explicit ShellCommand(const std::vector<std::string>& args);

    // The history file: $XDG_STATE_HOME/varen-cli/history, else
    // ~/.local/state/varen-cli/history.
    static std::string historyPath();

    // Interactive: 0 on leaving. From other input: 0, or 4 when a line got
    // no answer, else 1 when the module failed a line.
    int run(const CliOptions& globals);

private:
    enum class Outcome { Answered, Failed, NoAnswer, Interrupted };
    // Sends one line and shows its reply; a lost port ends the command.
    Outcome send(CliSession& session, const std::string& line);
    int interactive(CliSession& session);
    int scripted(CliSession& session);

    std::string port_;
};

} // namespace varencli
