#pragma once

// The page's dialogs on a terminal: its processing messages as progress
// lines on standard error (when that is a terminal, or with --verbose),
// and its questions asked on the terminal with [y/N]. --yes answers every
// question yes; without a terminal and without --yes a question ends the
// command (ExitFileRefused) with its text, before anything is written.

#include <string>

namespace varencli {

class CliDialogs {
public:
    CliDialogs(bool yes, bool verbose);

    bool verbose() const { return verbose_; }
    // A processing message ("Refreshing register data...").
    void progress(const std::string& text) const;
    // A detail shown only with --verbose (each command sent).
    void detail(const std::string& text) const;
    // The page's question. Returns when the answer is yes; otherwise ends
    // the command with ExitFileRefused, saying `notDone` (what was not done).
    void confirm(const std::string& question, const std::string& notDone) const;

private:
    bool yes_;
    bool verbose_;
    bool stderrTerminal_;
    bool stdinTerminal_;
};

} // namespace varencli
