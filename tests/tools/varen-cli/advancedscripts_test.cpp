// The advanced pages' scripts as the command line runs them: the same
// scripts as the pages load, and they load in the script engine.

#include "advancedscripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using varencli::AdvancedScripts;

namespace {

// The scripts a page loads, relative to the pages' folder, without the web
// channel's transport (which the program's script engine has no use for).
std::vector<std::string> scriptsOfPage(const std::string& page)
{
    std::ifstream in(VAREN_SOURCE_DIR "/gui/html/" + page);
    std::stringstream html;
    html << in.rdbuf();
    const std::string text = html.str();
    const std::string folder = std::filesystem::path(page).parent_path().string();
    std::vector<std::string> scripts;
    const std::regex tag("<script src=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string src = (*it)[1];
        if (src.find("qwebchannel.js") == std::string::npos)
            scripts.push_back(std::filesystem::path(folder + "/" + src).lexically_normal().string());
    }
    return scripts;
}

} // namespace

TEST(AdvancedScriptsTest, LoadsWhatTheAdvancedPagesLoad)
{
    EXPECT_EQ(AdvancedScripts::pageScripts(AdvancedScripts::Board::Kmx), scriptsOfPage("372-KMX/advanced.html"));
    // The 372-WQN2 snapshot reads the main view's refresh list: its script comes last.
    auto wqn2 = scriptsOfPage("372-WQN2/advanced.html");
    ASSERT_FALSE(wqn2.empty());
    wqn2.push_back("372-WQN2/scripts/main-view.js");
    EXPECT_EQ(AdvancedScripts::pageScripts(AdvancedScripts::Board::Wqn2), wqn2);
}

TEST(AdvancedScriptsTest, EachBoardsScriptsRunInTheEngine)
{
    AdvancedScripts kmx(AdvancedScripts::Board::Kmx);
    EXPECT_EQ(kmx.snapshotReads().size(), 0x78u - 0x38u);
    EXPECT_EQ(kmx.configReads().front(), "v 40 00 100\r\n");
    EXPECT_EQ(kmx.progress("writing"), "Writing...");

    AdvancedScripts wqn2(AdvancedScripts::Board::Wqn2);
    const auto reads = wqn2.snapshotReads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads,
        wqn2.scripts()
            .evaluate("WQN_INITIAL_REFRESH.map(function (c) { return c + '\\r\\n'; })")
            .get<std::vector<std::string>>());
    // A reply goes into the store as the page runtime stores it.
    wqn2.storeReply("v 57 00 0100\r\n", "41 42 ");
    EXPECT_EQ(wqn2.storedPage(0x57)->at(1), "42");
    EXPECT_EQ(wqn2.storedPage(0x57)->at(2), "00");
    EXPECT_FALSE(wqn2.storedPage(0x58));
}
