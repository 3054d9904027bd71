#include "shellcommand.h"

#include "cliprogram.h"
#include "clisession.h"
#include "interruption.h"

#include "channels/portdirectory.h"

#include <histedit.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace varencli {

namespace {

constexpr int HistorySize = 1000;

std::string promptText;

const char* prompt(EditLine*) { return promptText.c_str(); }

bool leaves(const std::string& line) { return line == "exit" || line == "quit"; }

// The terminal once more, opened non-blocking (a file description of its
// own, so standard input stays as it is), for readKey; -1 when it cannot be.
int keyInput = -1;

// The line editor's reader of a key (its own reads one byte at a time in
// read(2)). A signal only ends a read that waits, so one that came while the
// editor was busy with keys typed ahead (Ctrl-C drops those not yet read)
// left it waiting for yet another key. Here the signals are held back from
// the look at the flag until ppoll(2) lets them in as it starts to wait: one
// that came in between ends that wait. The read after it does not wait, so
// keys dropped meanwhile send it back to the flag. 1 and the key, 0 at the
// end of the input, -1 (errno EINTR once a signal came) otherwise.
int readKey(EditLine*, wchar_t* key)
{
    const int input = keyInput >= 0 ? keyInput : STDIN_FILENO;
    *key = L'\0';
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, sig);
    char bytes[MB_LEN_MAX];
    std::size_t count = 0;
    for (;;) {
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &ending, &before);
        const bool stop = Interruption::requested();
        int ready = 0;
        if (!stop) {
            pollfd in{input, POLLIN, 0};
            ready = ::ppoll(&in, 1, nullptr, &before);
        }
        const int pollError = errno;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (stop) {
            errno = EINTR;
            return -1;
        }
        if (ready < 0) {
            if (pollError == EINTR)
                continue;
            errno = pollError;
            return -1;
        }
        const ssize_t n = ::read(input, bytes + count, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return -1;
        }
        if (n == 0)
            return 0;
        ++count;
        for (;;) {
            std::mbstate_t state{};
            const std::size_t used = std::mbrtowc(key, bytes, count, &state);
            if (used == static_cast<std::size_t>(-2)) { // the key goes on in the next byte
                if (count < sizeof bytes)
                    break;
                errno = EILSEQ;
                return -1;
            }
            if (used != static_cast<std::size_t>(-1))
                return 1;
            // Not a character: dropped, as the editor's own reader drops it
            // (a sequence cut short keeps its last byte, which may start the next).
            if (count == 1) {
                count = 0;
                break;
            }
            bytes[0] = bytes[count - 1];
            count = 1;
        }
    }
}

// The history file, made (0600, in a folder only its owner enters) when
// there is none; "" when it cannot be, with the reason on standard error.
std::string historyFile()
{
    const std::string path = ShellCommand::historyPath();
    if (path.empty())
        return {};
    const std::filesystem::path file(path);
    std::error_code error;
    const bool made = std::filesystem::create_directories(file.parent_path(), error);
    if (!error && made)
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, error);
    const int fd = error ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "varen-cli: the history cannot be kept in " << path << ": "
                  << (error ? error.message() : std::string(std::strerror(errno))) << "\n";
        return {};
    }
    ::close(fd);
    return path;
}

} // namespace

ShellCommand::ShellCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError("shell takes COMn");
    if (tdi::PortDirectory::portNumber(args[0]) < 0)
        throw UsageError("'" + args[0] + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    port_ = args[0];
}

std::string ShellCommand::historyPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/varen-cli/history";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/varen-cli/history";
    return {};
}

int ShellCommand::run(const CliOptions& globals)
{
    // A reader of standard output that goes away must not end the command
    // by a signal that leaves the port behind.
    std::signal(SIGPIPE, SIG_IGN);
    const Interruption interruption;
    CliSession session(globals);
    session.console().stopWhen(&Interruption::flag());
    session.open(port_);
    return ::isatty(STDIN_FILENO) ? interactive(session) : scripted(session);
}

ShellCommand::Outcome ShellCommand::send(CliSession& session, const std::string& line)
{
    const auto reply = session.console().command(line + "\r\n", session.options().wait());
    if (!reply) {
        if (session.console().portLost())
            throw Failure(ExitPortUnavailable, port_ + " went away (was it unplugged?)");
        if (Interruption::flag().load())
            return Outcome::Interrupted;
        if (!session.console().otherFamilyPrompt().empty()) {
            out().flush();
            std::cerr << "varen-cli: " << session.otherFamily().what() << '\n';
            return Outcome::Failed;
        }
        out().flush();
        std::cerr << (boost::format("varen-cli: no answer from %s to '%s' within %g s\n") % port_ % line %
                      session.options().timeout);
        return Outcome::NoAnswer;
    }
    out() << reply->result << '\n' << reply->data << '\n' << std::flush;
    return reply->success ? Outcome::Answered : Outcome::Failed;
}

int ShellCommand::interactive(CliSession& session)
{
    promptText = port_ + "> ";
    const std::unique_ptr<History, void (*)(History*)> history(history_init(), history_end);
    HistEvent event;
    ::history(history.get(), &event, H_SETSIZE, HistorySize);
    ::history(history.get(), &event, H_SETUNIQUE, 1);
    const std::string file = historyFile();
    if (!file.empty())
        ::history(history.get(), &event, H_LOAD, file.c_str());

    const std::unique_ptr<EditLine, void (*)(EditLine*)> editor(el_init("varen-cli", stdin, stdout, stderr), el_end);
    el_set(editor.get(), EL_EDITOR, "emacs");
    el_set(editor.get(), EL_SIGNAL, 0); // our handler: Ctrl-C ends el_gets with EINTR
    const char* terminal = ::ttyname(STDIN_FILENO);
    keyInput = terminal ? ::open(terminal, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    const std::unique_ptr<int, void (*)(int*)> keys(&keyInput, [](int* fd) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    });
    el_set(editor.get(), EL_GETCFN, readKey);
    el_set(editor.get(), EL_PROMPT, prompt);
    el_set(editor.get(), EL_HIST, ::history, history.get());
    el_source(editor.get(), nullptr); // the user's ~/.editrc

    while (!Interruption::flag().load()) {
        int count = 0;
        const char* text = el_gets(editor.get(), &count);
        if (!text) { // Ctrl-D on an empty line, or Ctrl-C
            out() << '\n' << std::flush;
            break;
        }
        std::string line = boost::algorithm::trim_copy(std::string(text, std::size_t(std::max(count, 0))));
        if (line.empty())
            continue;
        ::history(history.get(), &event, H_ENTER, line.c_str());
        if (!file.empty())
            ::history(history.get(), &event, H_SAVE, file.c_str());
        if (leaves(line) || send(session, line) == Outcome::Interrupted)
            break;
    }
    return ExitSuccess;
}

int ShellCommand::scripted(CliSession& session)
{
    int status = ExitSuccess;
    std::string line;
    while (!Interruption::flag().load() && std::getline(std::cin, line)) {
        boost::algorithm::trim(line);
        if (line.empty())
            continue;
        if (leaves(line))
            break;
        const Outcome outcome = send(session, line);
        if (outcome == Outcome::Interrupted)
            break;
        if (outcome == Outcome::NoAnswer)
            status = ExitNoAnswer;
        else if (outcome == Outcome::Failed && status == ExitSuccess)
            status = ExitModuleFailed;
    }
    return status;
}

} // namespace varencli
