/*
 * Answers typed C++ calls by running functions and constants of the page's scripts and unpacking
 * the JSON that comes back. The calls share the script side's register store (window.i2c), which
 * storeReply fills reply by reply and loadSnapshot replaces as a whole. The snapshot text, the
 * stored pages, the stack configuration file and the load plan are drawn from that store, so it
 * has to be filled before they are asked for. Arguments travel as a JSON array through call, or
 * are written into the expression as JSON literals through evaluate.
 */
#include "advancedscripts.h"

#include "boardlocks.h"
#include "relocker.h"

namespace varencli {

namespace {

// The model line the page runtime's replies start with (the module's own,
// as the program passes it to the pages).
const char* const ReplyModelLine = "372-KMX\r\n";

// A null list gives an empty vector, while an element that is not a string makes get throw.
std::vector<std::string> texts(const nlohmann::json& list)
{
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item.get<std::string>());
    return out;
}

// Null and other non-string values become "", which is why callers can read an empty error or
// question as none.
std::string text(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

} // namespace

// The match is exact and case-sensitive: "KMX" gives nothing.
std::optional<AdvancedScripts::Board> AdvancedScripts::boardNamed(const std::string& name)
{
    if (name == "kmx")
        return Board::Kmx;
    if (name == "wqn2")
        return Board::Wqn2;
    return std::nullopt;
}

std::vector<std::string> AdvancedScripts::pageScripts(Board board)
{
    if (board == Board::Wqn2)
        return {"scripts/qtcomms.js", "scripts/misc.js", "scripts/clog.js", "372-WQN2/scripts/WQN-enumerations.js",
            "372-KMX/scripts/advanced.js", "372-WQN2/scripts/advanced.js", "372-WQN2/scripts/main-view.js"};
    return {"scripts/qtcomms.js", "scripts/misc.js", "scripts/clog.js", "372-KMX/scripts/enumerations.js",
        "372-KMX/scripts/TL-enumerations.js", "372-KMX/scripts/NP-enumerations.js",
        "372-KMX/scripts/WTL-enumerations.js", "372-KMX/scripts/advanced.js"};
}

AdvancedScripts::AdvancedScripts(Board board)
    : board_(board)
    , boardType_(board == Board::Wqn2 ? "WQN2" : "KMX")
    , scripts_(pageScripts(board))
{
    scripts_.setStore(nullptr);
}

std::string AdvancedScripts::progress(const std::string& key) const
{
    // dump() quotes and escapes the key, so a quote or backslash in it stays inside the JavaScript
    // string literal.
    return text(scripts_.evaluate("ADV_PROGRESS[" + nlohmann::json(key).dump() + "]"));
}

std::vector<std::string> AdvancedScripts::snapshotReads() const
{
    return texts(scripts_.call("snapshotReadCommands", nlohmann::json::array({boardType_})));
}

std::vector<std::string> AdvancedScripts::configReads() const
{
    return texts(scripts_.evaluate("STACK_CONFIG_READ_PAGES.map(function (p) { return fileReadCommand(p); })"));
}

void AdvancedScripts::storeReply(const std::string& command, const std::string& data)
{
    // The three parts are joined without separators, so command must still carry its own CR LF;
    // otherwise the data would run on in the command's line.
    scripts_.call("store_datarecvd", nlohmann::json::array({ReplyModelLine + command + data}));
}

std::string AdvancedScripts::snapshotText() const
{
    return text(scripts_.evaluate(
        "buildSnapshotText(window.i2c, " + nlohmann::json(boardType_).dump() + ", getCurrentTimeString())"));
}

// The metadata is filled in even when the check reports an error, so a rejected file can still be
// described. The store changes only on success; after a failure the earlier registers stay in
// place.
AdvancedScripts::SnapshotCheck AdvancedScripts::loadSnapshot(const std::string& fileText, const std::string& fileName)
{
    const auto checked = scripts_.call("checkSnapshotText", nlohmann::json::array({fileText, boardType_}));
    SnapshotCheck result;
    result.error = text(checked.at("error"));
    const auto& metadata = checked.at("metadata");
    if (metadata.is_object()) {
        for (const auto& row : scripts_.evaluate("FILE_METADATA_ROWS")) {
            const std::string id = row.at("id").get<std::string>();
            // The file name comes from the caller, not from the checked metadata. An id the
            // metadata lacks still gets its row, with an empty value.
            result.metadata.emplace_back(row.at("label").get<std::string>(),
                id == "fileName" ? fileName : text(metadata.value(id, nlohmann::json())));
        }
    }
    // The registers come from the same check result that was found free of errors, so the text is
    // not parsed a second time here.
    if (result.error.empty())
        scripts_.setStore(checked.at("store"));
    return result;
}

std::optional<std::vector<std::string>> AdvancedScripts::storedPage(unsigned page) const
{
    const auto registers = scripts_.call("storedPageTexts", nlohmann::json::array({page}));
    // Null means the page is not stored, which is kept apart from a list that is merely empty.
    if (registers.is_null())
        return std::nullopt;
    return texts(registers);
}

std::string AdvancedScripts::notInLogText() const { return text(scripts_.evaluate("ADV_NOT_IN_LOG_TEXT")); }

std::string AdvancedScripts::mismatchQuestion() const
{
    return text(scripts_.evaluate("stackMismatchQuestion(determineSlots())"));
}

AdvancedScripts::ConfigFile AdvancedScripts::configFile() const
{
    const auto file = scripts_.evaluate("stackConfigFile(determineSlots(), window.i2c, getCurrentTimeString())");
    return {text(file.value("text", nlohmann::json())), text(file.value("error", nlohmann::json()))};
}

AdvancedScripts::ConfigCheck AdvancedScripts::checkConfig(const std::string& fileText) const
{
    const auto checked = scripts_.call("checkStackConfigText", nlohmann::json::array({fileText}));
    ConfigCheck result;
    result.error = text(checked.value("error", nlohmann::json()));
    result.data = text(checked.value("data", nlohmann::json()));
    // A result without this key counts as a mismatch.
    result.checksumMatches = checked.value("checksumMatches", false);
    return result;
}

std::string AdvancedScripts::checksumQuestion() const { return text(scripts_.evaluate("CONFIG_CHECKSUM_QUESTION")); }

AdvancedScripts::LoadPlan AdvancedScripts::loadPlan(const std::string& data) const
{
    // Only the first STACK_PART_DIGITS characters of data describe the stack and are compared; the
    // command list below gets the whole of data.
    const auto comparison = scripts_.evaluate(
        "compareStacks(determineSlots(), " + nlohmann::json(data).dump() + ".slice(0, STACK_PART_DIGITS))");
    LoadPlan plan;
    plan.discrepancyQuestion =
        text(scripts_.call("stackDiscrepancyQuestion", nlohmann::json::array({comparison.at("text")})));
    // The skip value comes from the same comparison as the question, so what the user is asked and
    // what the commands leave out rest on one result.
    const auto built = scripts_.call("stackLoadCommands", nlohmann::json::array({data, comparison.at("skip")}));
    plan.commands = texts(built.at("commands"));
    plan.ttlQuestion = text(built.at("ttlQuestion"));
    return plan;
}

int AdvancedScripts::commandDelayMs() const { return scripts_.evaluate("ADV_COMMAND_DELAY_MS").get<int>(); }

std::vector<std::string> AdvancedScripts::relockCommands(const std::vector<std::string>& commands) const
{
    // The list is wrapped once more because it is a single argument: two commands make [["a",
    // "b"]], not two arguments.
    return texts(scripts_.call("relockCommands", nlohmann::json::array({commands})));
}

// The main board's lock page is tested first, then both sides of each stack position, and a page
// that matches none of them is left to Relocker's naming.
std::string AdvancedScripts::lockedBoardName(unsigned page) const
{
    if (page == MainBoardLockPage)
        return "the main board";
    // A TL locks its status page, an NP or a WTL its settings page (the one
    // after its status page); the far board's pages lie KMX_FAR_OFFSET up.
    const unsigned farOffset = scripts_.evaluate("KMX_FAR_OFFSET").get<unsigned>();
    for (const auto& position : scripts_.evaluate("STACK_POSITIONS")) {
        const unsigned status = position.at("status").get<unsigned>();
        const std::string name = position.at("name").get<std::string>();
        const unsigned lockPage = status + (position.at("kind") == "MS" ? 1 : 0);
        // With a far offset of 0x20, an MS position whose status page is 0x4A has lock page 0x4B,
        // so page 0x4B names the near card and 0x6B the far one. For another kind with status page
        // 0x46 the pages are 0x46 and 0x66.
        for (const auto& [side, offset] : {std::pair<const char*, unsigned>{"near", 0}, {"far", farOffset}})
            if (page == lockPage + offset)
                return std::string("the ") + side + " " + name + " card";
    }
    return Relocker::mainBoardName(page);
}

std::string AdvancedScripts::commandTimedOut(const std::string& command) const
{
    return text(scripts_.call("commandTimedOutText", nlohmann::json::array({command})));
}

std::string AdvancedScripts::saveFailure(const std::string& path, bool configuration) const
{
    return text(scripts_.call("saveFailureText", nlohmann::json::array({path, configuration})));
}

} // namespace varencli
