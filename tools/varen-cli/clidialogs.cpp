#include "clidialogs.h"

#include "cliprogram.h"
#include "interruption.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <iostream>
#include <unistd.h>

namespace varencli {

namespace {

// A question's text without the line end the page's dialog text ends with.
std::string shown(const std::string& text) { return boost::algorithm::trim_right_copy(text); }

} // namespace

CliDialogs::CliDialogs(bool yes, bool verbose)
    : yes_(yes)
    , verbose_(verbose)
    , stderrTerminal_(::isatty(STDERR_FILENO) == 1)
    , stdinTerminal_(::isatty(STDIN_FILENO) == 1)
{
}

void CliDialogs::progress(const std::string& text) const
{
    if (stderrTerminal_ || verbose_)
        std::cerr << text << '\n' << std::flush;
}

void CliDialogs::detail(const std::string& text) const
{
    if (verbose_)
        std::cerr << text << '\n' << std::flush;
}

void CliDialogs::confirm(const std::string& question, const std::string& notDone) const
{
    if (yes_) {
        detail(shown(question) + " [y/N] y (--yes)");
        return;
    }
    if (!stdinTerminal_)
        throw Failure(ExitFileRefused, shown(question) + " (add --yes to go on)");
    std::cerr << shown(question) << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        std::cerr << '\n';
    if (Interruption::requested()) // the signal ended the read
        throw Interruption::failure(notDone);
    boost::algorithm::trim(answer);
    if (boost::algorithm::iequals(answer, "y") || boost::algorithm::iequals(answer, "yes"))
        return;
    throw Failure(ExitFileRefused, "answered no: " + notDone);
}

} // namespace varencli
