/*
 * Turns the command line into an Options value and rejects bad input with OptionsError. One option
 * table serves both the parser and the help text, so the two agree. Boost first splits and
 * converts the arguments; the values are then copied across with range checks, and members whose
 * option is not given keep the defaults of the struct.
 */
#include "options.h"

#include <boost/program_options.hpp>

#include <sstream>
#include <vector>

namespace po = boost::program_options;

namespace modsim {

namespace {

po::options_description description()
{
    po::options_description d("varen-modsim: the module side of a serial line, on a pseudo-terminal.\nOptions");
    d.add_options()
        ("help,h", "show this help")
        ("version", "show the program's version")
        ("board", po::value<std::string>()->value_name("kmx|wqn2|mcx|pbu"), "the board to play (required)")
        ("port", po::value<int>()->value_name("N")->default_value(Options::DefaultPort),
         "offer the port as COM<N> (1 to 254)")
        ("port-dir", po::value<std::string>()->value_name("DIR"),
         "the port directory (default $VAREN_PORT_DIR, else $XDG_RUNTIME_DIR/varen-diagnostics/ports, "
         "else /tmp/varen-diagnostics-<uid>/ports)")
        ("profile", po::value<std::string>()->value_name("FILE"), "JSON profile overriding the built-in registers")
        ("seed", po::value<std::uint64_t>()->value_name("N"), "the seed of the profile's noise (default: the profile's)")
        ("time-scale", po::value<double>()->value_name("F"),
         "counters and varying registers run F times as fast (0.001 to 1000000, default 1)")
        ("line-rate", po::value<unsigned>()->value_name("BAUD"), "pace replies at BAUD (10 bits a byte)")
        ("fault", po::value<std::vector<std::string>>()->value_name("SPEC")->composing(),
         "drop:K, delay:MS, split[:US], garbage[:TEXT], silent, vanish:AFTER_MS[:BACK_MS] (repeatable)");
    return d;
}

} // namespace

std::string Options::usage()
{
    std::ostringstream out;
    out << description();
    return out.str();
}

Options Options::parse(int argc, const char* const argv[])
{
    po::variables_map vm;
    try {
        // The empty positional list makes a stray word, such as a bare kmx, an error instead of
        // being ignored.
        po::store(po::command_line_parser(argc, argv).options(description()).positional({}).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        throw OptionsError(e.what());
    }

    Options o;
    // Help and version return before the board is asked for, so each works alone; given together,
    // help wins.
    if (vm.count("help")) {
        o.help = true;
        return o;
    }
    if (vm.count("version")) {
        o.version = true;
        return o;
    }
    if (!vm.count("board"))
        throw OptionsError("--board is required (one of " + BoardInfo::allNames() + ")");
    auto board = BoardInfo::fromName(vm["board"].as<std::string>());
    if (!board)
        throw OptionsError("unknown board '" + vm["board"].as<std::string>() + "' (one of " + BoardInfo::allNames() +
                           ")");
    o.board = *board;
    o.port = vm["port"].as<int>();
    if (o.port < FirstPort || o.port > LastPort)
        throw OptionsError("--port " + std::to_string(o.port) + " is outside " + std::to_string(FirstPort) + " to " +
                           std::to_string(LastPort));
    if (vm.count("port-dir")) {
        o.portDir = vm["port-dir"].as<std::string>();
        // An empty portDir stands for the default directory, so an empty text given on purpose is
        // refused.
        if (o.portDir.empty())
            throw OptionsError("--port-dir is empty");
    }
    if (vm.count("profile"))
        o.profile = vm["profile"].as<std::string>();
    if (vm.count("seed"))
        o.seed = vm["seed"].as<std::uint64_t>();
    if (vm.count("time-scale")) {
        o.timeScale = vm["time-scale"].as<double>();
        // The negated range test also rejects NaN, for which both comparisons are false.
        if (!(o.timeScale >= 0.001 && o.timeScale <= 1e6)) {
            // A stream shows a tiny factor as 1e-07, where std::to_string would print 0.000000.
            std::ostringstream text;
            text << "--time-scale " << o.timeScale << " is outside 0.001 to 1000000";
            throw OptionsError(text.str());
        }
    }
    if (vm.count("line-rate")) {
        o.lineRate = vm["line-rate"].as<unsigned>();
        // The lower bound also keeps out 0, which means unpaced in this struct; leaving the option
        // out asks for that.
        if (o.lineRate < 50 || o.lineRate > 4000000)
            throw OptionsError("--line-rate " + std::to_string(o.lineRate) + " is outside 50 to 4000000 baud");
    }
    if (vm.count("fault")) {
        // A FaultError is passed on as OptionsError, so the caller handles one exception type for
        // the whole command line.
        try {
            o.faults = FaultPlan::parse(vm["fault"].as<std::vector<std::string>>());
        } catch (const FaultError& e) {
            throw OptionsError(e.what());
        }
    }
    return o;
}

} // namespace modsim
