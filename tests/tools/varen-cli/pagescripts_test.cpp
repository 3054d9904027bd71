// The pages' scripts in the program's script engine: they load, their
// functions answer in JSON, and their failures come back as errors.

#include "pagescripts.h"

#include <gtest/gtest.h>

#include <fstream>

using varencli::PageScripts;

namespace {

// Runs the pages' scripts through PageScripts and checks what crosses between them and C++. The
// trend test loads a family's scripts, fills the store from a fixture with storeOf() and then asks
// for series and a sample, in that order. The other two cover errors and the conversion of values,
// and need no fixture.
nlohmann::json fixtureStores()
{
    std::ifstream in(VAREN_SOURCE_DIR "/tests/gui/html/fixtures/modsim-stores.json");
    return nlohmann::json::parse(in).at("stores");
}

// A store holding the pages of a fixture in the near board's first space.
nlohmann::json storeOf(PageScripts& scripts, const nlohmann::json& pages)
{
    scripts.setStore(nullptr);
    nlohmann::json store = scripts.store();
    for (const auto& [page, registers] : pages.items())
        store["local"][0][std::stoi(page)] = registers;
    return store;
}

} // namespace

// Shows that the fixture's registers give real readings for each family, without fixing what they
// are.
TEST(PageScriptsTest, TrendSeriesOfEachFamilyDecodeInTheEngine)
{
    const auto stores = fixtureStores();
    for (const std::string family : {"372-KMX", "372-WQN2", "372-MCX"}) {
        SCOPED_TRACE(family);
        PageScripts scripts({"scripts/trends.js"});
        // The list comes from trends.js, so the family's scripts can only be loaded after it.
        for (const auto& script : scripts.call("trendScripts", {family}))
            scripts.load(script.get<std::string>());
        scripts.setStore(storeOf(scripts, stores.at(family)));
        const auto series = scripts.call("trendSeries", {family});
        nlohmann::json pages = nlohmann::json::array();
        for (const auto& s : series)
            for (const auto& p : s.at("pages"))
                pages.push_back(p);
        const auto sample = scripts.call("trendSample", {family, pages, 1000, scripts.call("trendNewState")});
        ASSERT_EQ(sample.size(), series.size());
        int numbers = 0;
        for (const auto& entry : sample)
            numbers += entry.at(1).is_number();
        // Some series may lack a value, rates in a first sample among them, so more than half is
        // enough. The division rounds down: of 9 series, at least 5 have to be numbers.
        EXPECT_GT(numbers, static_cast<int>(series.size()) / 2);
    }
}

// All four kinds of failure have to arrive as PageScripts::Error; an exception of another type is
// not caught here and fails the test.
TEST(PageScriptsTest, FailuresComeBackAsErrors)
{
    PageScripts scripts({"scripts/misc.js"});
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } cases[] = {
        {"missing script", [&] { scripts.load("scripts/none.js"); }, "no page script scripts/none.js"},
        {"not a function", [&] { scripts.call("noSuchFunction"); }, "noSuchFunction is not a function"},
        {"a throw", [&] { scripts.evaluate("(function () { throw new Error('bad store'); })()"); }, "bad store"},
        {"syntax", [&] { scripts.evaluate("1 +"); }, "SyntaxError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const PageScripts::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(PageScriptsTest, ValuesCrossAsJson)
{
    // No script is loaded, so window.i2c and sessionStorage have to come from the engine's own
    // setup.
    PageScripts scripts({});
    scripts.setStore({{"local", {nullptr, {{"0A"}}, nullptr}}, {"remote", nullptr}});
    EXPECT_EQ(scripts.evaluate("window.i2c.local[1][0][0]"), "0A");
    // JSON has no undefined, so it arrives as null.
    EXPECT_EQ(scripts.evaluate("undefined"), nullptr);
    EXPECT_EQ(scripts.evaluate("({a: [1, 'b', null]})"), (nlohmann::json{{"a", {1, "b", nullptr}}}));
    // The number 5 comes back as the text "5", because web storage keeps strings.
    EXPECT_EQ(scripts.evaluate("sessionStorage.setItem('k', 5); sessionStorage.getItem('k')"), "5");
}
