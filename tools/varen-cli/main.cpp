// varen-cli: reads and writes the registers of a fibre-link module (the
// 372-KMX family boards and the 386-PBU) over a serial port through the
// console layer, as i2cdump and i2cset do for an I2C bus.

#include "boardlocks.h"
#include "cliprogram.h"
#include "clisession.h"
#include "configcommand.h"
#include "hexgrid.h"
#include "interruption.h"
#include "modulecommand.h"
#include "monitorcommand.h"
#include "pagescripts.h"
#include "portinfo.h"
#include "relocker.h"
#include "snapshotcommand.h"
#include "statuscommand.h"
#include "servecommand.h"
#include "shellcommand.h"

#include "channels/portdirectory.h"

#include <boost/format.hpp>
#include <boost/program_options.hpp>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace po = boost::program_options;
using namespace varencli;

namespace {

// The command being run, for the hint after a usage error.
std::string currentCommand;

// A row of the table that the help, the look-up and the error texts read. The name is also
// compared as a string in commandOptions() and run(), so a new command needs a branch in run() as
// well: a name without one ends in runWrite().
struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;
};

const Command Commands[] = {
    {"ports", "ports [--json]", "list the serial ports, what is behind them and whether they are in use"},
    {"read", "read [--raw] COMn PAGE [REG [COUNT]]", "read registers and show them as a hex grid"},
    {"write", "write [--force|--unlock] COMn PAGE REG VALUE...", "write one register, or several from REG on"},
    {"snapshot", "snapshot [--board kmx|wqn2] save COMn FILE | load FILE [PAGE]",
     "data snapshots: save a snapshot of the module's registers, or check one and show its pages"},
    {"config", "config [--yes] save COMn FILE | load COMn FILE",
     "stack configurations: save a 372-KMX stack's settings to a file, or write one to the stack"},
    {"status", "status COMn [--board kmx|wqn2|mcx] [--json]", "show the board's health as its status pages show it"},
    {"monitor",
     "monitor [--interval S] [--format csv|jsonl] [--duration D] [--board B] [--output FILE] [--no-limits] COMn",
     "sample the Trends page's series, a CSV or JSON line a sample"},
    {"shell", "shell COMn", "send the module commands as typed and show its replies"},
    {"serve", "serve --config FILE [--listen ADDRESS:PORT]",
     "read the configured modules in the background and serve their health to Prometheus at /metrics"},
};

// baud, timeout and model have defaults, so run() reads them without asking whether they were
// given. port-dir has none, and its presence alone makes run() change the environment.
po::options_description globalOptions()
{
    po::options_description options("Options");
    options.add_options()
        ("help,h", "show this help (after a command: the command's help)")
        ("version", "show the program's version")
        ("baud", po::value<int>()->default_value(115200)->value_name("RATE"), "the line's baud rate")
        ("timeout", po::value<double>()->default_value(5)->value_name("SECONDS"),
         "how long to wait for the port and for each reply")
        ("port-dir", po::value<std::string>()->value_name("DIR"),
         "the port directory (default $VAREN_PORT_DIR, else $XDG_RUNTIME_DIR/varen-diagnostics/ports, "
         "else /tmp/varen-diagnostics-<uid>/ports)")
        ("model", po::value<std::string>()->default_value("372")->value_name("MODEL"),
         "the module's console: 372 (372-KMX family) or 386 (386-PBU)");
    return options;
}

// The options that only this command knows, used both for its help and for the second parse in
// run(). A command without a branch here, such as shell, gets an empty group, and that parse then
// refuses any option left over for it.
po::options_description commandOptions(const std::string& command)
{
    po::options_description options("Options of " + command);
    if (command == "ports")
        options.add_options()("json", "one JSON array of the ports");
    else if (command == "read")
        options.add_options()("raw", "print the data line as the module sent it");
    else if (command == "write")
        options.add_options()
            ("force", "write a settings page (40-4F, 60-6F) as it is")
            ("unlock", "unlock the main board before the write and lock it again after it")
            ("verbose", "show each command sent");
    else if (command == "snapshot")
        options.add_options()
            ("board", po::value<std::string>()->default_value("kmx")->value_name("BOARD"),
             "kmx (372-KMX snapshot) or wqn2 (372-WQN2 snapshot)")
            ("verbose", "show the progress and each command sent");
    else if (command == "config")
        options.add_options()
            ("yes", "answer yes to every question")
            ("verbose", "show the progress, each command sent and each question answered by --yes");
    else if (command == "status")
        options.add_options()
            ("board", po::value<std::string>()->value_name("BOARD"),
             "the board family: kmx (372-KMX), wqn2 (372-WQN2) or mcx (372-MCX); without it, told from the board's answers")
            ("json", "the report as JSON (schema_version 1, see docs/varen-cli-status.md)");
    else if (command == "monitor")
        options.add_options()
            ("interval", po::value<std::string>()->value_name("S"), "seconds from one sample to the next (default 1)")
            ("format", po::value<std::string>()->value_name("FORMAT"), "csv (default) or jsonl")
            ("duration", po::value<std::string>()->value_name("D"),
             "stop after D (90s, 10m, 2h); default: until Ctrl-C or SIGTERM")
            ("board", po::value<std::string>()->value_name("B"), "kmx, wqn2 or mcx (default: ask the module)")
            ("output", po::value<std::string>()->value_name("FILE"), "write the lines to FILE (default: standard output)")
            ("no-limits", "leave out the alarm and warning limits");
    else if (command == "serve")
        options.add_options()
            ("config", po::value<std::string>()->value_name("FILE"), "the modules to serve (TOML; see varen-cli(1), SERVE)")
            ("listen", po::value<std::string>()->value_name("ADDRESS:PORT"),
             "where to serve /metrics (default: the file's listen, else 127.0.0.1:9464)");
    return options;
}

// "ports, read or write": the names of the commands.
std::string commandNames()
{
    std::string names;
    const std::size_t count = sizeof Commands / sizeof Commands[0];
    for (std::size_t i = 0; i < count; ++i)
        names += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(Commands[i].name);
    return names;
}

// The pointer leads into the static table and stays valid for the whole run; null means no such
// command.
const Command* findCommand(const std::string& name)
{
    for (const auto& c : Commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Help goes through out(), as a command's results do: main() puts std::cout in a failed state, so
// text sent there would never appear.
void printHelp()
{
    out() << "Usage: varen-cli [options] COMMAND [arguments]\n\n"
                 "Reads and writes the registers of a 372-KMX family or 386-PBU module over a serial port.\n"
                 "PAGE, REG, COUNT and VALUE are hexadecimal, as in the module's own commands.\n\nCommands:\n";
    for (const auto& c : Commands)
        out() << (boost::format("  %-8s %s\n") % c.name % c.summary);
    out() << "\n" << globalOptions() << "\nSee varen-cli COMMAND --help and varen-cli(1).\n";
}

void printCommandHelp(const Command& c)
{
    out() << "Usage: varen-cli " << c.synopsis << "\n\n" << c.summary << ".\n\n"
              << commandOptions(c.name) << "\n" << globalOptions();
}

// Turns what parseHex() does not accept into a UsageError that names the argument and its range,
// so callers get a plain number and need no check of their own. With PAGE limited to 00 to 7F, a
// refused 80 reads "PAGE '80' is not hexadecimal 00 to 7F".
unsigned hexArgument(const std::string& text, const char* what, unsigned maxDigits, unsigned low, unsigned high)
{
    const auto value = ModuleCommand::parseHex(text, maxDigits, low, high);
    if (!value)
        throw UsageError((boost::format("%s '%s' is not hexadecimal %02X to %02X") % what % text % low % high).str());
    return *value;
}

// Returns the text unchanged, so that a command can take its port and check it in one expression,
// before it makes a session.
std::string portArgument(const std::string& text)
{
    if (tdi::PortDirectory::portNumber(text) < 0)
        throw UsageError("'" + text + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    return text;
}

int runPorts(const po::variables_map& options, const CliOptions& globals)
{
    std::string refusal;
    // A refused port directory is only reported on standard error; the listing goes on with what
    // the console has.
    if (tdi::PortDirectory::path(&refusal).empty() && !refusal.empty())
        std::cerr << "varen-cli: " << refusal << "\n";
    CliConsole console(globals.consoleModel());
    const auto ports = console.ports(globals.wait());
    // This is the case of no list arriving in time. A list that arrives empty passes, and the
    // command then succeeds with no lines, or with [] for --json.
    if (!ports)
        throw Failure(ExitNoAnswer, "the console listed no ports in time");
    // Made an array from the start, since a default json value is null and would be printed as
    // such when there are no ports.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : *ports) {
        const auto info = varencli::PortInfo::of(entry.name, entry.number);
        if (options.count("json")) {
            list.push_back({{"name", info.name},
                            {"device", info.device},
                            {"vendor", info.vendor},
                            {"model", info.model},
                            {"serial", info.serial},
                            {"simulator", info.simulator},
                            {"description", info.description()},
                            {"in_use", !info.holder.empty()},
                            {"holder", info.holder}});
            continue;
        }
        // Four fields separated by tabs. An empty device or description becomes "-", so that a
        // script splitting the line finds the same field in the same place.
        out() << info.name << '\t' << (info.device.empty() ? "-" : info.device) << '\t'
                  << (info.description().empty() ? "-" : info.description()) << '\t'
                  << (info.holder.empty() ? "free" : "in use by " + info.holder) << '\n';
    }
    if (options.count("json"))
        out() << list.dump(2) << '\n';
    return ExitSuccess;
}

// Checks the arguments first, then makes one round trip and judges the reply. A usage error
// therefore ends the command before the port is opened.
int runRead(const po::variables_map& options, const std::vector<std::string>& args, const CliOptions& globals)
{
    if (args.size() < 2 || args.size() > 4)
        throw UsageError("read takes COMn PAGE [REG [COUNT]]");
    const std::string port = portArgument(args[0]);
    const unsigned page = hexArgument(args[1], "PAGE", 2, 0x00, 0x7F);
    const unsigned reg = args.size() > 2 ? hexArgument(args[2], "REG", 2, 0x00, 0xFF) : 0;
    // Without COUNT the read runs to the end of the page: REG F0 gives 100 - F0 = 10 (hex), 16
    // registers. REG must be parsed first, as this default depends on it.
    const unsigned count = args.size() > 3 ? hexArgument(args[3], "COUNT", 4, 0x01, 0x100) : 0x100 - reg;
    // REG and COUNT can each be in range and still pass the end together: F0 and 20 make 110,
    // above 100 (hex).
    if (reg + count > 0x100)
        throw UsageError((boost::format("REG %02X and COUNT %X pass register FF") % reg % count).str());

    CliSession session(globals);
    session.open(port);
    const auto reply = session.roundTrip(ModuleCommand::read(page, reg, count));
    // Leaves before the data line is parsed, so --raw also shows a line that the checks below
    // would refuse.
    if (options.count("raw")) {
        out() << reply.data << '\n';
        return ExitSuccess;
    }
    const auto bytes = ModuleCommand::parseDataLine(reply.data);
    if (!bytes)
        throw Failure(ExitModuleFailed, "the module's data line is not hex bytes: '" + reply.data + "'");
    // An empty reply is told apart before the size check, which would otherwise report it as 0
    // bytes and hide the likelier cause, a page that is not there.
    if (bytes->empty())
        throw Failure(ExitModuleFailed,
                      (boost::format("no device answered at page %02X (the board has no such page)") % page).str());
    // The grid labels bytes by their position from REG, so a reply of another length is refused
    // rather than shown.
    if (bytes->size() != count)
        throw Failure(ExitModuleFailed, (boost::format("the module sent %u bytes for a read of %u") % bytes->size() %
                                         count).str());
    out() << varencli::HexGrid::format(reg, *bytes);
    return ExitSuccess;
}

// Writes one value as a single write and several as a block write. With --unlock the write stands
// between an unlock and a lock of the main board, and a failure in between goes through the
// Relocker before the command ends.
int runWrite(const po::variables_map& options, const std::vector<std::string>& args, const CliOptions& globals)
{
    if (args.size() < 4)
        throw UsageError("write takes COMn PAGE REG VALUE...");
    const std::string port = portArgument(args[0]);
    const unsigned page = hexArgument(args[1], "PAGE", 2, 0x00, 0x7F);
    const unsigned reg = hexArgument(args[2], "REG", 2, 0x00, 0xFF);
    std::vector<std::uint8_t> values;
    for (auto it = args.begin() + 3; it != args.end(); ++it)
        values.push_back(static_cast<std::uint8_t>(hexArgument(*it, "VALUE", 2, 0x00, 0xFF)));
    // The last register written is REG plus the number of values less one: FE with two values ends
    // at FF and passes, with three it makes 101 (hex) and is refused.
    if (reg + values.size() > 0x100)
        throw UsageError((boost::format("%u values from REG %02X pass register FF") % values.size() % reg).str());
    // Reached with too many values only for 100 (hex) of them from REG 00, which fill the page
    // exactly and so pass the check above.
    if (values.size() > 0xFF)
        throw UsageError("a block write takes at most FF values");
    const bool unlock = options.count("unlock") != 0;
    // Either option lifts this refusal. They differ in what follows: --force sends the write
    // alone, --unlock adds the two lock commands around it. Other pages are written without
    // either.
    if (varencli::isSettingsPage(page) && !options.count("force") && !unlock)
        throw UsageError((boost::format("page %02X is a settings page, which the boards lock: add --unlock to unlock "
                                        "the main board around the write, or --force to write it as it is") %
                          page)
                             .str());

    // Built once and used twice: the Relocker is given it at the start, and it is the last command
    // sent when nothing fails.
    const std::string lock = ModuleCommand::singleWrite(varencli::MainBoardLockPage, varencli::MainBoardLockRegister,
                                                        varencli::MainBoardLockedValue);
    Relocker relocker({lock}, Relocker::mainBoardName);
    const bool verbose = options.count("verbose") != 0;
    CliSession session(globals);
    // A port that goes away and comes back is opened again to lock the board.
    session.console().followPorts(unlock);
    session.open(port);
    // Sends one command and keeps the Relocker informed. sending() comes before the round trip, so
    // the Relocker has heard of an unlock even when roundTrip() throws and answered() is never
    // reached. The --verbose echo stops at the carriage return and goes to standard error, apart
    // from the command's output.
    const auto send = [&](const std::string& command) {
        if (verbose)
            std::cerr << command.substr(0, command.find('\r')) << '\n' << std::flush;
        // Only the unlock this command sends is its own to undo (a forced
        // write of the unlock code stays as written).
        if (unlock)
            relocker.sending(command);
        session.roundTrip(command);
        relocker.answered(command);
    };
    const std::string line = values.size() == 1 ? ModuleCommand::singleWrite(page, reg, values.front())
                                                : ModuleCommand::blockWrite(page, reg, values);
    try {
        // The order matters: the unlock has to be answered before the write goes out, and the lock
        // comes last. Each send() waits for its reply, and a Failure in one skips those after it
        // and goes to the handler below.
        if (unlock)
            send(ModuleCommand::singleWrite(varencli::MainBoardLockPage, varencli::MainBoardLockRegister,
                                            varencli::MainBoardUnlockCode));
        send(line);
        if (unlock)
            send(lock);
    } catch (const Failure& failure) {
        // With nothing left unlocked the failure passes on as it came, with its own status and
        // text. This covers a write without --unlock.
        if (!relocker.anyUnlocked())
            throw;
        // The main board was unlocked: locked again before the command ends,
        // after the port's return when it went away.
        const std::string boards = relocker.unlockedBoards();
        // relock() tells whether the board was locked again, and the message carries either
        // answer. When it was not, the user gets the command that locks it by hand, with the port
        // filled in.
        const std::string state = relocker.relock(session, globals.wait())
                                      ? boards + " is locked again"
                                      : boards + " may still be unlocked (lock it with: varen-cli write --force " +
                                            port + " 43 06 00)";
        // A signal takes precedence over the failure it caused: the command ends with the signal's
        // status, such as 130 for SIGINT, instead of that of the broken round trip.
        if (Interruption::requested())
            throw Interruption::failure(state + "; " + port + " released");
        throw Failure(failure.status, std::string(failure.what()) + "; " + state);
    }
    return ExitSuccess;
}

// Parses the command line twice. The first pass knows the global options and finds the command;
// the second parses what is left with that command's own options. Global options may thus stand
// before or after the command, and one command's options are unknown to the others.
int run(int argc, char** argv)
{
    // Kept apart from globalOptions() so that these two names, which exist only to catch
    // positional words, do not show up in the help.
    po::options_description hidden;
    hidden.add_options()("command", po::value<std::string>())("args", po::value<std::vector<std::string>>());
    po::positional_options_description positional;
    positional.add("command", 1).add("args", -1);
    po::options_description all;
    all.add(globalOptions()).add(hidden);

    // allow_unregistered() lets a command's own options through, since the command is not known
    // yet. An option that no one knows is refused by the second pass instead.
    const po::parsed_options parsed =
        po::command_line_parser(argc, argv).options(all).positional(positional).allow_unregistered().run();
    po::variables_map vm;
    po::store(parsed, vm);
    po::notify(vm);

    // Looked at before the command, so --version works alone and also wins over --help.
    if (vm.count("version")) {
        out() << "varen-cli " << VAREN_VERSION << '\n';
        return ExitSuccess;
    }
    if (!vm.count("command")) {
        if (vm.count("help")) {
            printHelp();
            return ExitSuccess;
        }
        throw UsageError("no command given (" + commandNames() + ")");
    }
    const std::string name = vm["command"].as<std::string>();
    const Command* command = findCommand(name);
    // Checked before --help is, so help for an unknown command is a usage error that lists the
    // known ones.
    if (!command)
        throw UsageError("'" + name + "' is not a command (" + commandNames() + ")");
    // Set only once the name is known to be a command. An error before this point sends the user
    // to the general help, a later one to the help of this command.
    currentCommand = name;
    if (vm.count("help")) {
        printCommandHelp(*command);
        return ExitSuccess;
    }

    CliOptions globals;
    globals.baud = vm["baud"].as<int>();
    globals.timeout = vm["timeout"].as<double>();
    globals.model = vm["model"].as<std::string>();
    if (globals.baud <= 0)
        throw UsageError("--baud must be above 0");
    // Written as a negated comparison so that a NaN, for which every comparison with 0 is false,
    // is refused too.
    if (!(globals.timeout > 0))
        throw UsageError("--timeout must be above 0 seconds");
    if (globals.model != "372" && globals.model != "386")
        throw UsageError("--model is 372 or 386");
    // The final 1 replaces a value already in the environment, so the option wins over it. Set
    // before a command starts, so that the command finds the new value.
    if (vm.count("port-dir"))
        ::setenv("VAREN_PORT_DIR", vm["port-dir"].as<std::string>().c_str(), 1);

    // The command's own options and arguments: what the first pass did not know.
    std::vector<std::string> rest = po::collect_unrecognized(parsed.options, po::include_positional);
    // For "--baud 9600 read --raw COM3 10" the rest is "read --raw COM3 10", as --baud and its
    // value were taken by the first pass. The command's name has to go too, or it would become
    // args[0], where the port is expected.
    rest.erase(std::find(rest.begin(), rest.end(), name));
    po::options_description own = commandOptions(name);
    po::options_description ownAll;
    ownAll.add(own).add_options()("args", po::value<std::vector<std::string>>());
    po::positional_options_description ownPositional;
    ownPositional.add("args", -1);
    po::variables_map options;
    // This pass has no allow_unregistered(), so an option the command does not have throws a
    // po::error, which runGuarded() reports as a usage error.
    po::store(po::command_line_parser(rest).options(ownAll).positional(ownPositional).run(), options);
    po::notify(options);
    // "args" is missing when no positional words are left, and as() would throw on it; the
    // commands get an empty list instead and judge its size themselves.
    const auto args = options.count("args") ? options["args"].as<std::vector<std::string>>() : std::vector<std::string>();

    if (name == "ports") {
        if (!args.empty())
            throw UsageError("ports takes no arguments");
        return runPorts(options, globals);
    }
    if (name == "read")
        return runRead(options, args, globals);
    if (name == "snapshot")
        return SnapshotCommand::run(options, args, globals);
    if (name == "config")
        return ConfigCommand::run(options, args, globals);
    if (name == "status")
        return StatusCommand(globals, options, args).run(out());
    if (name == "monitor")
        return MonitorCommand(MonitorCommand::settings(options, args)).run(globals);
    if (name == "shell")
        return ShellCommand(args).run(globals);
    if (name == "serve") {
        // The presence of --config is tested first because as<std::string>() throws for an option
        // that was not given.
        if (!args.empty() || !options.count("config"))
            throw UsageError("serve takes --config FILE (and --listen ADDRESS:PORT), no other arguments");
        return ServeCommand::run(options["config"].as<std::string>(),
                                 options.count("listen") ? options["listen"].as<std::string>() : "", globals);
    }
    // findCommand() has refused unknown names and the other commands have returned by now, so this
    // is "write".
    return runWrite(options, args, globals);
}

// Takes the base class so that Boost's parse errors and the program's own UsageError get the same
// text and status.
int usageError(const std::exception& error)
{
    const std::string help = currentCommand.empty() ? "varen-cli --help" : "varen-cli " + currentCommand + " --help";
    std::cerr << "varen-cli: " << error.what() << "\nTry '" << help << "'.\n";
    return ExitUsage;
}

// The command's status, what it printed written out: a write of standard
// output that failed ends it with ExitFileRefused (unless it failed already),
// and a signal that came while a command that does not run until told to
// stop finished its work ends it with the signal's status.
int finished(int status)
{
    const std::string failure = flushOutput();
    if (!failure.empty()) {
        std::cerr << "varen-cli: cannot write standard output: " << failure << "\n";
        if (status == ExitSuccess)
            status = ExitFileRefused;
    }
    // For these three a signal is the usual way to end, so a run that a signal stopped keeps its
    // success.
    const bool runsUntilStopped = currentCommand == "monitor" || currentCommand == "shell" || currentCommand == "serve";
    // Only a success is replaced: a failed flush just above, or a failure of the command itself,
    // keeps its status even when a signal came as well.
    if (status == ExitSuccess && Interruption::requested() && !runsUntilStopped) {
        std::cerr << "varen-cli: " << Interruption::failure("the command had finished").what() << '\n';
        status = Interruption::exitStatus();
    }
    return status;
}

// Turns what run() throws into an exit status and a line on standard error. The stack is unwound
// before a handler runs, so the command's session and console objects are already destroyed when
// the message appears.
int runGuarded(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        out().flush(); // what the command printed before it failed
        std::cerr << "varen-cli: " << failure.what() << '\n';
        return failure.status;
    } catch (const po::error& error) {
        return usageError(error);
    } catch (const UsageError& error) {
        return usageError(error);
    } catch (const PageScripts::Error& error) {
        // A page script that failed where its command did not expect it: the
        // command ends here, its port closed and released as it unwinds.
        std::cerr << "varen-cli: the pages' script failed: " << error.what() << '\n';
        return ExitModuleFailed;
    }
}

} // namespace

// Sets up what holds for the whole process before a command can start a thread or open a port,
// then runs the command. The steps before the last line must stay ahead of it.
int main(int argc, char** argv)
{
    // The time zone read once, before any thread asks for a local time (the
    // console stamps its messages with one, the script engine reads the zone
    // as it starts): glibc reads it again only when TZ changes.
    tzset();
    // The console layer's own lines ("error : Serial port open() failed...")
    // are for its developers; the command says what went wrong in its words.
    // A stream in a failed state writes nothing, up to the library's own
    // flush of std::cout at exit (no buffer of ours for it to outlive).
    std::cout.setstate(std::ios::badbit);
    // Past a file size limit a write fails with EFBIG, which is reported,
    // instead of the signal ending the program (the script engine's start
    // sizes a memory file of its own, a save or the output may pass it).
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGINT, SIGTERM and SIGHUP end every command on its own path.
    const Interruption interruption;
    // finished() runs while the Interruption above still lives, so a signal during the final flush
    // only raises the flag, and finished() can still see it.
    return finished(runGuarded(argc, argv));
}
