#pragma once

// The pages' own scripts (compiled into this program from gui/html) in a
// script engine without a document, so that the program decodes registers,
// builds and checks files exactly as the pages do. The engine's global
// object stands in for the page's `window`; the register store is
// `window.i2c` in its session-storage form ({"local": [..], "remote": [..]}).
// Values cross as JSON.

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace varencli {

class PageScripts {
public:
    // A script failed to load or a function threw: the script's own message.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Loads the scripts, paths relative to the pages' folder
    // ("scripts/misc.js", "372-KMX/scripts/enumerations.js"), in order.
    explicit PageScripts(const std::vector<std::string>& scripts);
    ~PageScripts();
    PageScripts(const PageScripts&) = delete;
    PageScripts& operator=(const PageScripts&) = delete;

    // Loads one more script.
    void load(const std::string& script);
    // window.i2c becomes store (a fresh empty store when it is null).
    void setStore(const nlohmann::json& store);
    nlohmann::json store() const;
    // window[function](args...) with its result; undefined comes back as null.
    nlohmann::json call(const std::string& function, const nlohmann::json& args = nlohmann::json::array()) const;
    // The value of an expression.
    nlohmann::json evaluate(const std::string& expression) const;

    // The text of a script as compiled in; empty when there is none.
    static std::string source(const std::string& script);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace varencli
