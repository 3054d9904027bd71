/*
 * Turns the TOML file into a ServeConfig and checks it on the way. load() reads the whole file and
 * hands the text to parse(), which goes through the top-level settings first and then each module
 * table. The first fault throws through refuse(), so a caller gets either a fully checked
 * configuration or an Error, never a part of one.
 */
#include "serveconfig.h"

#include "channels/portdirectory.h"

#include <toml++/toml.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace varencli {

namespace {

// The refusals in parse() spell out the boards and keys by hand, so a new entry here needs those
// texts changed too.
const std::set<std::string> Boards{"kmx", "wqn2", "mcx"};
const std::set<std::string> ModuleKeys{"name", "port", "board", "baud", "labels"};
// Labels the exporter sets itself.
const std::set<std::string> OwnLabels{"module", "port", "board", "side", "slot", "limit", "rail", "card",
                                      "__name__", "job", "instance"};

// Never returns, so callers go on after a check as if it had passed. The text comes out as
// "serve.toml:7: reason".
[[noreturn]] void refuse(const std::string& path, const toml::source_region& where, const std::string& reason)
{
    throw ServeConfig::Error(path + ":" + std::to_string(where.begin.line) + ": " + reason);
}

// Empty is returned only for an absent key that is not required; a key that is present with an
// empty or non-text value is refused either way. An absent key has no place of its own, so the
// table's line is given.
std::string text(const toml::table& table, const char* key, const std::string& path, bool required)
{
    const toml::node* node = table.get(key);
    if (!node) {
        if (required)
            refuse(path, table.source(), std::string("the module has no '") + key + "'");
        return {};
    }
    const auto value = node->value<std::string>();
    if (!value || value->empty())
        refuse(path, node->source(), std::string("'") + key + "' must be a text that is not empty");
    return *value;
}

} // namespace

ServeConfig ServeConfig::parse(const std::string& content, const std::string& path)
{
    toml::table root;
    try {
        root = toml::parse(content, path);
    } catch (const toml::parse_error& error) {
        refuse(path, error.source(), std::string(error.description()));
    }
    ServeConfig config;
    for (const auto& [key, node] : root) {
        if (key == "listen") {
            const auto value = node.value<std::string>();
            static const std::regex address(R"(^(\[[0-9A-Fa-f:.]+\]|[^:\s]+):([0-9]{1,5})$)");
            // The pattern allows at most five digits, so stoi cannot overflow, but 99999 still
            // gets through to the range test. The last colon is searched for because "[::1]:9464"
            // has others inside its brackets.
            if (!value || !std::regex_match(*value, address) || std::stoi(value->substr(value->rfind(':') + 1)) > 65535)
                refuse(path, node.source(), "'listen' must be ADDRESS:PORT, such as \"127.0.0.1:9464\"");
            config.listen = *value;
        } else if (key != "module") {
            refuse(path, node.source(), "unknown setting '" + std::string(key.str()) + "' (listen, module)");
        }
    }
    // A single [module] table is refused as well as none. Once this has passed, every entry is
    // known to be a table, which the as_table() in the loop relies on.
    const toml::node* modules = root.get("module");
    if (!modules || !modules->is_array_of_tables() || modules->as_array()->empty())
        refuse(path, modules ? modules->source() : root.source(),
               "no modules: add a [[module]] table with name, port and board for each");
    // Filled module by module, so a refusal points at the later of two equal entries.
    std::set<std::string> names, ports;
    for (const toml::node& entry : *modules->as_array()) {
        const toml::table& table = *entry.as_table();
        // Tested before the required keys, so a misspelt "prot" is reported as unknown and not as
        // a missing port.
        for (const auto& [key, node] : table)
            if (!ModuleKeys.count(std::string(key.str())))
                refuse(path, node.source(),
                       "unknown module setting '" + std::string(key.str()) + "' (name, port, board, baud, labels)");
        Module module;
        // These three refuse an absent key, so the table.get() calls for them further down cannot
        // give null.
        module.name = text(table, "name", path, true);
        module.port = text(table, "port", path, true);
        module.board = text(table, "board", path, true);
        if (tdi::PortDirectory::portNumber(module.port) < 0)
            refuse(path, table.get("port")->source(), "'" + module.port + "' is not a port name (COM1 to COM254)");
        if (!Boards.count(module.board))
            refuse(path, table.get("board")->source(), "board '" + module.board + "' is not kmx, wqn2 or mcx");
        if (const toml::node* baud = table.get("baud")) {
            // Read as 64 bits and checked for range before the cast, so a huge number is refused
            // instead of being cut down to an int. Without the key the member keeps its default.
            const auto value = baud->value<int64_t>();
            if (!value || *value < 50 || *value > 4000000)
                refuse(path, baud->source(), "'baud' must be a whole number from 50 to 4000000");
            module.baud = static_cast<int>(*value);
        }
        if (const toml::node* labels = table.get("labels")) {
            if (!labels->is_table())
                refuse(path, labels->source(), "'labels' must be a table of texts, such as { site = \"north\" }");
            static const std::regex labelName("^[a-zA-Z_][a-zA-Z0-9_]*$");
            for (const auto& [key, node] : *labels->as_table()) {
                const std::string name(key.str());
                // The pattern alone would let "__x" through, so a leading double underscore is
                // tested separately; "_x" is accepted.
                if (!std::regex_match(name, labelName) || name.rfind("__", 0) == 0)
                    refuse(path, node.source(), "label '" + name + "' is not a Prometheus label name");
                if (OwnLabels.count(name))
                    refuse(path, node.source(), "label '" + name + "' is set by the exporter itself");
                // Unlike the texts of the module itself, a label may be empty.
                const auto value = node.value<std::string>();
                if (!value)
                    refuse(path, node.source(), "label '" + name + "' must be a text");
                module.labels[name] = *value;
            }
        }
        if (!names.insert(module.name).second)
            refuse(path, table.get("name")->source(), "a second module is named '" + module.name + "'");
        if (!ports.insert(module.port).second)
            refuse(path, table.get("port")->source(), "a second module is on " + module.port);
        // Moved from last, after the checks that still read its name and port; the two sets hold
        // copies of their own.
        config.modules.push_back(std::move(module));
    }
    return config;
}

ServeConfig ServeConfig::load(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw Error(path + ":0: cannot be read");
    std::stringstream content;
    content << in.rdbuf();
    // The path goes along only for the messages; parse() does not open it.
    return parse(content.str(), path);
}

} // namespace varencli
