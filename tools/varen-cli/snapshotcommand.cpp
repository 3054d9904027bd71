/*
 * Saves a module's pages as the advanced page's snapshot text, or checks such a file and shows its
 * metadata and one stored page. The page's own scripts, run through AdvancedScripts, choose the
 * reads, make the text and judge the file. Saving settles the arguments and the target file before
 * the port is opened, then refreshes the page's registers and writes them out. Loading works on
 * the file alone and opens no port.
 */
#include "snapshotcommand.h"

#include "advancedscripts.h"
#include "clidialogs.h"
#include "cliprogram.h"
#include "clisession.h"
#include "escapedtext.h"
#include "hexgrid.h"
#include "modulecommand.h"
#include "registerrefresh.h"
#include "textfile.h"

#include "channels/portdirectory.h"

#include <boost/format.hpp>

#include <nlohmann/json.hpp>

#include <cctype>

namespace po = boost::program_options;

namespace varencli {

namespace {

// Without --board the snapshot is a kmx one; the name goes through the same lookup either way.
AdvancedScripts::Board boardOption(const po::variables_map& options)
{
    const std::string name = options.count("board") ? options["board"].as<std::string>() : "kmx";
    const auto board = AdvancedScripts::boardNamed(name);
    if (!board)
        throw UsageError("--board is kmx or wqn2, not '" + name + "'");
    return *board;
}

// Exactly two characters, both hex digits, in either case: "0f" and "A0" pass, "5" and "0x1" do
// not. The casts matter because std::isxdigit is undefined for a negative char.
bool isRegisterText(const nlohmann::json& value)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
           std::isxdigit(static_cast<unsigned char>(text[1]));
}

// The registers of the file's page (local, memory space 0, as the grid
// shows it) that hold something other than two hex digits or nothing:
// "05 ('zz'), 07 (12)"; empty when there are none.
std::string badRegisters(const std::string& fileText, unsigned page)
{
    // With exceptions off, text that is not JSON gives a discarded value, which the test below
    // turns into an empty result.
    const auto file = nlohmann::json::parse(fileText, nullptr, false);
    // The page is a decimal key in the file: page 1A is looked up as /I2CData/local/0/26.
    const nlohmann::json::json_pointer at("/I2CData/local/0/" + std::to_string(page));
    if (file.is_discarded() || !file.contains(at) || !file[at].is_array())
        return {};
    std::string bad;
    const auto& registers = file[at];
    for (std::size_t r = 0; r < registers.size() && r < 0x100; ++r) {
        // A null register counts as holding nothing, so it is not reported.
        if (registers[r].is_null() || isRegisterText(registers[r]))
            continue;
        // Strings are quoted and other values dumped as JSON, so the text '12' and the number 12
        // can be told apart in the message.
        const std::string value = registers[r].is_string() ? "'" + registers[r].get<std::string>() + "'"
                                                            : registers[r].dump();
        bad += (bad.empty() ? "" : ", ") + (boost::format("%02X") % r).str() + " (" + EscapedText::of(value) + ")";
    }
    return bad;
}

} // namespace

// The counts include the action itself: save has three arguments, load two or three. No arguments
// give an empty action, which ends at the general usage error.
int SnapshotCommand::run(
    const po::variables_map& options, const std::vector<std::string>& args, const CliOptions& globals)
{
    const std::string action = args.empty() ? "" : args.front();
    if (action == "save" && args.size() != 3)
        throw UsageError("snapshot save takes COMn FILE");
    if (action == "load" && (args.size() < 2 || args.size() > 3))
        throw UsageError("snapshot load takes FILE [PAGE]");
    if (action != "save" && action != "load")
        throw UsageError("snapshot takes save COMn FILE, or load FILE [PAGE]");
    try {
        if (action == "save")
            return save(options, args[1], args[2], globals);
        // The count check above makes begin() + 2 valid; what is passed on is empty or the one
        // PAGE argument.
        return load(options, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    } catch (const PageScripts::Error& error) {
        throw Failure(ExitModuleFailed, std::string("the advanced page's script failed: ") + error.what());
    }
}

int SnapshotCommand::save(
    const po::variables_map& options, const std::string& port, const std::string& path, const CliOptions& globals)
{
    if (tdi::PortDirectory::portNumber(port) < 0)
        throw UsageError("'" + port + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    if (globals.model != "372")
        throw UsageError("snapshots are of the 372 family's boards: leave --model at 372");
    AdvancedScripts page(boardOption(options));
    const CliDialogs dialogs(false, options.count("verbose") != 0);
    // Asked before the port is opened, so that a bad path is refused before the module is read
    // rather than after.
    TextFile::checkWritable(path, page.saveFailure(path, false));

    CliSession session(globals);
    session.open(port);
    dialogs.progress(page.progress("refreshing"));
    // The refresh has to finish before snapshotText() is asked for, as the text is made from the
    // page's registers.
    RegisterRefresh::run(session, page, page.snapshotReads(), dialogs);
    dialogs.progress(page.progress("writing"));
    TextFile::write(path, page.snapshotText(), page.saveFailure(path, false));
    return ExitSuccess;
}

// Metadata is printed once the page's checks have passed, so a later complaint about PAGE's
// contents comes after it.
int SnapshotCommand::load(
    const po::variables_map& options, const std::string& path, const std::vector<std::string>& pageArgument)
{
    std::optional<unsigned> pageNumber;
    if (!pageArgument.empty()) {
        pageNumber = ModuleCommand::parseHex(pageArgument.front(), 2, 0x00, 0x7F);
        if (!pageNumber)
            throw UsageError("PAGE '" + pageArgument.front() + "' is not hexadecimal 00 to 7F");
    }
    AdvancedScripts page(boardOption(options));
    const std::string text = TextFile::read(path);
    const auto checked = page.loadSnapshot(text, path);
    if (!checked.error.empty())
        throw TextFile::refused(path, checked.error);
    for (const auto& [label, value] : checked.metadata)
        out() << label << ": " << EscapedText::of(value) << '\n';
    if (!pageNumber)
        return ExitSuccess;
    const auto registers = page.storedPage(*pageNumber);
    if (!registers)
        throw Failure(
            ExitModuleFailed, (boost::format("%s: page %02X: %s") % path % *pageNumber % page.notInLogText()).str());
    // Checked before the conversion below, as std::stoul would throw on "zz" and quietly read "5x"
    // as 5.
    const std::string bad = badRegisters(text, *pageNumber);
    if (!bad.empty())
        throw Failure(ExitFileRefused, (boost::format("%s: page %02X: registers that are not two hex digits: %s") %
                                        path % *pageNumber % bad)
                                           .str());
    std::vector<std::uint8_t> bytes;
    for (const auto& r : *registers)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(r, nullptr, 16)));
    out() << (boost::format("\nPage: %02X\n") % *pageNumber) << HexGrid::format(0, bytes);
    return ExitSuccess;
}

} // namespace varencli
