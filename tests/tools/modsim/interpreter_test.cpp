// The console grammar, straight on the interpreter: tables of command lines
// and the replies they must get.

#include "commandinterpreter.h"
#include "lineassembler.h"
#include "profile.h"

#include <gtest/gtest.h>

#include <regex>

using namespace modsim;

namespace {

// One simulated module without a line.
struct Module {
    // Members are initialised in declaration order, so bank has to stay declared above console,
    // which is constructed from it.
    explicit Module(Board board) : bank(Profile::builtIn(board).makeBank()), console(board, bank) {}
    // Turns a missing reply into an exception that quotes the line, so a script stops with a
    // readable failure instead of dereferencing an empty optional.
    Reply ask(const std::string& line)
    {
        auto reply = console.execute(line);
        if (!reply)
            throw std::runtime_error("no reply to '" + line + "'");
        return *reply;
    }
    // Drops the success flag: a failed command without data and a successful one without data both
    // come back as the same empty string.
    std::string data(const std::string& line) { return Hex::dataLine(ask(line).data); }
    RegisterBank bank;
    CommandInterpreter console;
};

// One console line and what it must produce. The line carries its own ending, because the ending
// is part of the echo that is compared.
struct Step {
    std::string line;
    bool success;
    // The expected data line; "#N" means N bytes of any value.
    std::string data;
};

// Steps run in order on one module, so a step may rely on registers written or a segment selected
// by an earlier one. The name becomes part of the gtest case name, so it must be unique here and
// hold no spaces or punctuation.
struct Script {
    const char* name;
    Board board;
    std::vector<Step> steps;
};

std::string boardName(Board b) { return BoardInfo::name(b); }

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Script.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class GrammarTest : public ::testing::TestWithParam<Script> {};

TEST_P(GrammarTest, AnswersEachLine)
{
    const Script& script = GetParam();
    // Built afresh for each script, so nothing written in one script can reach another.
    Module module(script.board);
    for (const Step& step : script.steps) {
        SCOPED_TRACE(boardName(script.board) + ": " + step.line);
        Reply reply = module.ask(step.line);
        EXPECT_EQ(reply.success, step.success);
        // For "#256" the text after the mark parses to 256, and just the size is compared. Other
        // entries are compared as hex text in which each byte has a trailing space, as in "34 30
        // "; an empty entry therefore demands a reply without data.
        if (!step.data.empty() && step.data[0] == '#')
            EXPECT_EQ(reply.data.size(), std::stoul(step.data.substr(1)));
        else
            EXPECT_EQ(Hex::dataLine(reply.data), step.data);
        // Every reply: echo, result line, data line, prompt of the family.
        std::string result = reply.success ? "COMMAND SUCCESSFUL" : "COMMAND FAILED";
        // The prompt is looked up with the outcome as well as the board, so a failed command may
        // be answered with a different one.
        std::string prompt = BoardInfo::prompt(script.board, reply.success);
        // The echo keeps the line ending that was sent, so the result text follows it directly.
        // The data line ends in a lone CR, and with no data the result's CR LF is followed at once
        // by that CR and the prompt.
        EXPECT_EQ(reply.text, step.line + result + "\r\n" + Hex::dataLine(reply.data) + "\r" + prompt);
    }
}

const std::string kOk = "";

// Counts and registers are hex: 0100 from register 00 is the whole page of 256 bytes, and 0101 is
// one too many. Three bytes from FD end exactly at FF and pass, while two from FF fail. In a "w"
// line the value comes before the register (5A goes to register 10); an "x" line has count,
// register, then the values. Reading a page without a device succeeds with no data, but writing to
// it fails. After a refused block write the script reads the target again to show that it kept its
// zeros.
INSTANTIATE_TEST_SUITE_P(
    modsim, GrammarTest,
    ::testing::Values(
        Script{"ReadWholeAndPartialPages",
               Board::Kmx,
               {{"v 42 00 0100\r\n", true, "#256"},
                {"v 42 05 0002\r\n", true, "34 30 "},   // hardware revision code, video/link bits
                {"v 42 FF 0001\r\n", true, "#1"},
                {"v 42 05 2\r\n", true, "34 30 "},      // short count fields are accepted
                {"v 42 05 0002\n", true, "34 30 "},     // LF alone ends a line too
                {"v 42 FF 0002\r\n", false, ""},        // past register FF
                {"v 42 00 0101\r\n", false, ""},
                {"v 42 00 0000\r\n", false, ""},
                {"v 10 00 0100\r\n", true, ""},         // no device behind page 10
                {"v 4d 00 0001\r\n", true, "00 "}}},    // a vacant stack position reads as zeros
        Script{"WritesReadBack",
               Board::Kmx,
               {{"w 43 01 5A 10\r\n", true, ""},
                {"v 43 10 0001\r\n", true, "5A "},
                {"x 4A 02 10 34,12.\r\n", true, ""},
                {"v 4A 10 0002\r\n", true, "34 12 "},
                {"x 4A 03 FD 01,02,03.\r\n", true, ""},
                {"v 4A FD 0003\r\n", true, "01 02 03 "},
                {"w 10 01 00 00\r\n", false, ""}}},     // nothing acknowledges at page 10
        Script{"BlockWriteCountMustMatch",
               Board::Kmx,
               {{"x 4A 02 10 34.\r\n", false, ""},
                {"x 4A 01 10 34,12.\r\n", false, ""},
                {"x 4A 02 FF 34,12.\r\n", false, ""},   // would pass register FF
                {"v 4A 10 0002\r\n", true, "00 00 "}}}, // nothing was written
        Script{"MalformedAndUnknownFail",
               Board::Kmx,
               {{"v 42 00\r\n", false, ""},
                {"v 4G 00 0100\r\n", false, ""},
                {"v 142 00 0001\r\n", false, ""},
                {"v 42 00 00100\r\n", false, ""},
                {"v 42 00 0100 7\r\n", false, ""},
                {"V 42 00 0100\r\n", false, ""},
                {"w 43 02 05 10\r\n", false, ""},
                {"w 43 01 105 10\r\n", false, ""},
                {"x 43 02 20 34,12\r\n", false, ""},
                {"x 43 02 20 34,,12.\r\n", false, ""},
                {"x 43 00 20 .\r\n", false, ""},
                {"u 77,01.\r\n", false, ""},            // no bus multiplexer on a KMX
                {"mf00r 00 00 42 00 100\r\n", false, ""},
                {"hello\r\n", false, ""},
                {"\x01\xFF\x7F garbage\r\n", false, ""},
                {"z 1\r\n", false, ""}}},
        Script{"KmxStatusWords",
               Board::Kmx,
               {{"z\r\n", true, ""}, {"i\r\n", true, ""}, {"t\r\n", false, ""}}},
        Script{"Wqn2StatusWordsAndBusSelect",
               Board::Wqn2,
               {{"i\r\n", true, "77 00 02 15 01 02 00 "},
                {"t\r\n", true, "#12"},
                {"z\r\n", true, ""},
                {"v 57 00 0100\r\n", true, ""},         // no segment selected yet
                {"u 77,01.\r\n", true, ""},
                {"v 57 00 0004\r\n", true, "57 51 4E 32 "}, // "WQN2"
                {"v 50 00 0100\r\n", true, ""},         // the optics sit on segment 02
                {"u 77,02.\r\n", true, ""},
                {"v 50 00 0001\r\n", true, "03 "},
                {"v 51 00 0100\r\n", true, "#256"},
                {"v 58 00 0100\r\n", true, "#256"},
                {"w 50 01 AA 7F\r\n", true, ""},
                {"v 50 7F 0001\r\n", true, "AA "},
                {"u 77,01.\r\n", true, ""},
                {"v 50 7F 0001\r\n", true, ""},
                {"u 76,01.\r\n", false, ""},
                {"u 77,01\r\n", false, ""},
                {"u 77\r\n", false, ""}}},
        Script{"McxStatusWords",
               Board::Mcx,
               {{"i\r\n", true, "#63"}, {"z\r\n", true, "4D 43 58 01 "}, {"t\r\n", false, ""},
                {"v 42 00 0100\r\n", true, ""}}},
        Script{"PbuProbeReadsAndPrompts",
               Board::Pbu,
               {{"v 42 14 0001\r\n", true, "86 "},
                {"mf00r 00 00 42 00 100\r\n", true, "#256"},
                {"mf00r 00 00 42 14 1\r\n", true, "86 "},
                {"mf00r 00 00 08 00 100\r\n", true, ""}, // no device at 08
                {"mf00r 01 00 42 00 100\r\n", false, ""},
                {"mf00r 00 00 42 00 101\r\n", false, ""},
                {"mf00r 00 00 42 00\r\n", false, ""},
                {"i\r\n", true, ""},
                {"z\r\n", false, ""},
                {"w 43 01 01 01\r\n", false, ""}}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(modsimInterpreter, WholePageReplyHasTheExactLayout)
{
    Module kmx(Board::Kmx);
    Reply reply = kmx.ask("v 42 00 0100\r\n");
    // regex_match has to consume the whole reply, so a stray byte before the echo or after the
    // prompt fails too. Hex digits must be upper case, and no LF may stand between the data's CR
    // and the prompt.
    static const std::regex layout("v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n(?:[0-9A-F]{2} ){256}\rModel372>");
    EXPECT_TRUE(std::regex_match(reply.text, layout)) << reply.text;
    // The layout alone would accept 256 wrong bytes, so the data is also compared with the page
    // held in the bank.
    const Page* page = kmx.bank.page({0, 0x42});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reply.data, Bytes(page->begin(), page->end()));
}

// A blank line yields an empty optional, which is different from a failed reply. The console is
// called directly because ask() would throw here.
TEST(modsimInterpreter, BlankLinesGetNoReply)
{
    Module kmx(Board::Kmx);
    for (const char* line : {"\r\n", "\n", "   \r\n", "\t\r\n"})
        EXPECT_FALSE(kmx.console.execute(line).has_value()) << line;
}

TEST(modsimInterpreter, OverlongLinesAreCutAndFail)
{
    LineAssembler lines(64);
    std::vector<Line> out;
    std::string flood(100000, 'v');
    // Without a line end nothing may be handed out, and the buffer must stay within its limit
    // however much arrives.
    lines.feed(flood.data(), flood.size(), out);
    EXPECT_TRUE(out.empty());
    EXPECT_LE(lines.pending(), 64u);
    // The first piece ends the flood and starts a command that the second piece completes, so the
    // assembler must recover after an overlong line and join text across feeds.
    for (std::string part : {"\r\nv 42 05 00", "02\r\n"})
        lines.feed(part.data(), part.size(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].overlong);
    EXPECT_EQ(out[0].text.size(), 66u); // 64 kept and CR LF
    EXPECT_EQ(out[1].text, "v 42 05 0002\r\n");
    EXPECT_FALSE(out[1].overlong);

    Module kmx(Board::Kmx);
    // The second argument passes on the overlong mark, and the console must still answer such a
    // line, with a failure.
    auto reply = kmx.console.execute(out[0].text, true);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->success);
    EXPECT_TRUE(kmx.console.execute(out[1].text)->success);
}

// The starting counts must not be zero, or the zeros read later would prove nothing.
TEST(modsimInterpreter, StatisticsResetClearsTheSideItNames)
{
    Module kmx(Board::Kmx);
    ASSERT_EQ(kmx.data("v 42 28 0004\r\n"), "02 00 00 00 ");
    ASSERT_EQ(kmx.data("v 62 28 0004\r\n"), "01 00 00 00 ");
    // Takes register 07 through 00, 01, 00. That clears the count on page 42, leaves the one on
    // page 62 alone, and ends with the register back at 00.
    for (const char* value : {"00", "01", "00"})
        EXPECT_TRUE(kmx.ask(std::string("w 43 01 ") + value + " 07\r\n").success);
    EXPECT_EQ(kmx.data("v 42 28 0004\r\n"), "00 00 00 00 ");
    EXPECT_EQ(kmx.data("v 62 28 0004\r\n"), "01 00 00 00 ");
    EXPECT_EQ(kmx.data("v 43 07 0001\r\n"), "00 ");
    // Register 87 is the counterpart of 07 for page 62. A single write of 01 is enough to clear
    // the count; no return to 00 is needed.
    kmx.ask("w 43 01 01 87\r\n");
    EXPECT_EQ(kmx.data("v 62 28 0004\r\n"), "00 00 00 00 ");
}

// Time is passed in as an argument, so the test needs no sleeping and its counts are exact.
TEST(modsimRegisterBank, CountersAdvanceByWholePeriodsAndWrap)
{
    RegisterBank bank;
    bank.setPage({0, 0x42}, Page{});
    bank.poke({0, 0x42}, 0x10, 0xFE);
    bank.setCounter({{0, 0x42}, 0x10, 2, 1, std::chrono::milliseconds(100), false});
    bank.setCounter({{0, 0x42}, 0x20, 2, 0x0102, std::chrono::milliseconds(100), true});
    auto t0 = Clock::now();
    // The periods below count from this first call, which adds nothing itself. At 250 ms two whole
    // periods of 100 ms have passed: FE + 2 = 0x0100, and 2 * 0x0102 = 0x0204.
    bank.advance(t0);
    bank.advance(t0 + std::chrono::milliseconds(250));
    EXPECT_EQ(Hex::dataLine(*bank.read({0, 0x42}, 0x10, 2)), "00 01 "); // FE + 2, little-endian carry
    EXPECT_EQ(Hex::dataLine(*bank.read({0, 0x42}, 0x20, 2)), "02 04 "); // big-endian
    // The 50 ms left over at the previous call must be kept: together with these 50 ms they
    // complete the third period, giving 0x0101. Restarting the period at 250 ms would leave the
    // count at 0x0100.
    bank.advance(t0 + std::chrono::milliseconds(300));
    EXPECT_EQ(Hex::dataLine(*bank.read({0, 0x42}, 0x10, 2)), "01 01 ");
}

} // namespace
