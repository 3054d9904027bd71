// Profiles: the built-in contents, JSON overrides, and the errors a bad file gets.

#include "commandinterpreter.h"
#include "options.h"
#include "profile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace modsim;

namespace {

std::string writeFile(const std::string& name, const std::string& text)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    std::string path = std::string(root ? root : "/tmp") + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned; an older file of the same name is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Spaces stand only between the bytes: page(3) gives "11 11 11". A page text needs 256 bytes, so
// page(256) is accepted below and page(255) serves as the wrong length.
std::string page(std::size_t count, const char* byte = "11")
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += std::string(i ? " " : "") + byte;
    return out;
}

// Each call has a console of its own, so a bus select would not last to the next call, while the
// bank is the caller's and is shared. The line must be one that gets a reply, as the result is
// dereferenced without a check.
std::string read(RegisterBank& bank, Board board, const std::string& line)
{
    CommandInterpreter console(board, bank);
    return Hex::dataLine(console.execute(line)->data);
}

TEST(modsimProfile, BuiltInKmxIsAPlausibleSystem)
{
    Profile kmx = Profile::builtIn(Board::Kmx);
    const auto& pages = kmx.pages();
    // Near board 38..51 and far board 58..71 (0x20 above).
    for (unsigned p = 0x38; p <= 0x51; ++p) {
        // The near pages are 38, 39 and 40 to 51: on reaching 3A the loop jumps to 40, so 3A to
        // 3F, and 5A to 5F on the far side, are not asked for.
        if (p == 0x3A)
            p = 0x40;
        EXPECT_TRUE(pages.count({0, static_cast<std::uint8_t>(p)})) << std::hex << p;
        EXPECT_TRUE(pages.count({0, static_cast<std::uint8_t>(p + 0x20)})) << std::hex << p + 0x20;
    }
    const Page& a0 = pages.at({0, 0x38});
    EXPECT_EQ(a0[0], 0x03); // an SFP
    // The index is decimal, 5C in the hex of the commands; bit 5 of this byte is the
    // internal-calibration flag of SFF-8472.
    EXPECT_NE(a0[92] & 0x20, 0); // near optics internally calibrated
    EXPECT_EQ(pages.at({0, 0x58})[92] & 0x20, 0); // far optics externally calibrated
    EXPECT_EQ(pages.at({0, 0x4A})[0x01], 0x16); // NP in near MS1
    EXPECT_EQ(pages.at({0, 0x46})[0x01], 0x18); // TL in near LS1
    EXPECT_EQ(pages.at({0, 0x60})[0x01] & 0x01, 0x01); // far board is remote
    EXPECT_EQ(pages.at({0, 0x4C})[0x01], 0x17); // WTL in near MS2
    EXPECT_EQ(pages.at({0, 0x6A})[0x09] & 0x01, 0x01); // the far NP is configured remote
    EXPECT_EQ(pages.at({0, 0x4A})[0x09] & 0x01, 0x00); // the near one console
    EXPECT_FALSE(kmx.counters().empty());
}

// The edge-case profiles shipped in tools/modsim/profiles load and change what they say.
struct ShippedProfile {
    const char* file;
    const char* command;
    // A space follows the last byte too, as Hex::dataLine() writes it.
    const char* data;
};

class ShippedProfileTest : public ::testing::TestWithParam<ShippedProfile> {};

// A case's name: its profile file's, letters and digits only, and its place
// in the list (a file may have several cases).
template <typename Case>
std::string profileCaseName(const ::testing::TestParamInfo<Case>& info)
{
    // gtest wants case names that are unique and free of dashes and dots. The index keeps two
    // cases of one file apart: wqn2-no-second-sfp.json, fifth and sixth in its list, gives
    // wqn2nosecondsfp4 and wqn2nosecondsfp5.
    std::string name;
    for (const char* c = info.param.file; *c && *c != '.'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name + std::to_string(info.index);
}

TEST_P(ShippedProfileTest, LoadsAndAppliesItsChange)
{
    // The macro has to be a string literal, since it is joined to "/" at compile time.
    const std::string dir = VAREN_MODSIM_PROFILES "/";
    Profile profile = Profile::fromFile(Board::Kmx, dir + GetParam().file);
    RegisterBank bank = profile.makeBank();
    EXPECT_EQ(read(bank, Board::Kmx, GetParam().command), GetParam().data);
}

// A v command takes page, first register and byte count, so "v 38 00 0002" returns two bytes and
// "v 6D FF 0001" the last register of page 6D.
INSTANTIATE_TEST_SUITE_P(
    modsimProfile, ShippedProfileTest,
    ::testing::Values(ShippedProfile{"no-optical-module.json", "v 38 00 0002\r\n", "00 00 "},
                      ShippedProfile{"card-differs.json", "v 6C 01 0001\r\n", "00 "},
                      ShippedProfile{"card-configured-jr.json", "v 40 0E 0001\r\n", "0D "},
                      ShippedProfile{"wrong-role.json", "v 60 01 0001\r\n", "00 "},
                      ShippedProfile{"l1-3g-sdi.json", "v 42 08 0001\r\n", "00 "},
                      ShippedProfile{"media-converter.json", "z\r\n", "4D 43 58 01 "},
                      ShippedProfile{"revision9.json", "v 43 40 0001\r\n", "B0 "},
                      ShippedProfile{"page-stamps.json", "v 6D FF 0001\r\n", "6D "}),
    profileCaseName<ShippedProfile>);

TEST(modsimProfile, FileOverridesPatchesAndRemovesPages)
{
    // 256 numbers in all, a 1 and 255 twos, so the read of page 1A can tell register 00 from the
    // next.
    std::string array = "1";
    for (int i = 0; i < 255; ++i)
        array += ",2";
    // Page 42 is replaced whole by text and 1A by an array, while 43 is an object that patches
    // from the given registers on: "10": "AA BB" sets 10 and 11. Strings are hex and bare numbers
    // decimal, so "4B" and 76 name pages 4B and 4C. A null word is taken out, and a counter with
    // step 0 removes the one built in at that place.
    std::string path = writeFile("good.json", R"({
        "board": "kmx",
        "description": "a test system",
        "pages": {
            "42": ")" + page(256) + R"(",
            "43": {"10": "AA BB", "FF": [204]},
            "1a": [)" + array + R"(]
        },
        "absent": ["4B", 76],
        "words": {"t": "01 02", "i": null},
        "counters": [{"page": "43", "register": "20", "width": 2, "step": 5, "period_ms": 10},
                     {"page": "42", "register": "80", "step": 0}]
    })");
    Profile profile = Profile::fromFile(Board::Kmx, path);
    RegisterBank bank = profile.makeBank();
    EXPECT_EQ(read(bank, Board::Kmx, "v 42 00 0003\r\n"), "11 11 11 ");
    // Starts one register before the patch, to show that 0F keeps its default 00.
    EXPECT_EQ(read(bank, Board::Kmx, "v 43 0F 0003\r\n"), "00 AA BB ");
    EXPECT_EQ(read(bank, Board::Kmx, "v 43 FF 0001\r\n"), "CC ");
    EXPECT_EQ(read(bank, Board::Kmx, "v 43 40 0001\r\n"), "A5 "); // untouched register keeps its default
    EXPECT_EQ(read(bank, Board::Kmx, "v 1A 00 0002\r\n"), "01 02 ");
    EXPECT_EQ(read(bank, Board::Kmx, "v 4B 00 0100\r\n"), "");    // absent: empty data
    EXPECT_EQ(read(bank, Board::Kmx, "v 4C 00 0100\r\n"), "");    // 76 = 0x4C
    EXPECT_EQ(read(bank, Board::Kmx, "t\r\n"), "01 02 ");
    CommandInterpreter console(Board::Kmx, bank);
    // The removed word still gets a reply, but one that reports failure.
    EXPECT_FALSE(console.execute("i\r\n")->success);
    // The built-in profile has a counter at register 80 of page 42, so hasRemoved would turn true
    // if the zero-step entry were ignored or merely added to the list.
    bool hasNew = false, hasRemoved = false;
    for (const Counter& c : profile.counters()) {
        hasNew |= c.key.page == 0x43 && c.reg == 0x20 && c.step == 5 && c.width == 2;
        hasRemoved |= c.key.page == 0x42 && c.reg == 0x80;
    }
    EXPECT_TRUE(hasNew);
    EXPECT_FALSE(hasRemoved);
}

TEST(modsimProfile, Wqn2SegmentsHoldTheirOwnPages)
{
    Profile wqn2 = Profile::builtIn(Board::Wqn2);
    // One page number can hold different contents in each segment: 50 is patched in 04 alone, and
    // 58 is taken out of 02 alone.
    wqn2.apply(R"({"segments": {"04": {"pages": {"50": {"00": "81"}}}, "02": {"absent": ["58"]}},
                   "words": {"i": "00 00 02 15 01 03 00"}})",
               "inline");
    RegisterBank bank = wqn2.makeBank();
    CommandInterpreter console(Board::Wqn2, bank);
    // The select holds for this console's later commands, so the same read of page 50 gives 81
    // from segment 04 and, after the next select, 03 from segment 02.
    console.execute("u 77,04.\r\n");
    EXPECT_EQ(Hex::dataLine(console.execute("v 50 00 0001\r\n")->data), "81 ");
    console.execute("u 77,02.\r\n");
    EXPECT_EQ(Hex::dataLine(console.execute("v 50 00 0001\r\n")->data), "03 ");
    EXPECT_TRUE(console.execute("v 58 00 0100\r\n")->data.empty());
    EXPECT_EQ(Hex::dataLine(console.execute("i\r\n")->data), "00 00 02 15 01 03 00 ");
}

struct BadProfile {
    // Names the case in gtest and, with .json added, its file, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    // What is good for one board can be bad for another: the word "t" passes for Kmx above and is
    // unknown for Pbu.
    Board board;
    std::string json;
    std::string message; // part of the error
};

// gtest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure would print the object's raw bytes.
void PrintTo(const BadProfile& b, std::ostream* os) { *os << b.name; }

class BadProfileTest : public ::testing::TestWithParam<BadProfile> {};

TEST_P(BadProfileTest, IsRefusedWithAClearError)
{
    const BadProfile& bad = GetParam();
    std::string path = writeFile(std::string(bad.name) + ".json", bad.json);
    try {
        // Only a ProfileError counts as a refusal; an exception of another type goes past the
        // catch and gtest reports it as a failure.
        Profile::fromFile(bad.board, path);
        FAIL() << "accepted: " << bad.json;
    } catch (const ProfileError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find(path), std::string::npos) << what;
        EXPECT_NE(what.find(bad.message), std::string::npos) << what;
    }
}

// Several cases lean on the built-in contents: page 10 of the Kmx has no device, and its counter
// at register 80 of page 42 reaches register 82. Two bytes from FF would need a register past the
// page's end, and a 4-byte field at 28 covers 28 to 2B, so one at 2A meets it. Entries of
// "varying" are numbered from 0, so a mistake in the second is reported as varying 1.
INSTANTIATE_TEST_SUITE_P(
    modsim, BadProfileTest,
    ::testing::Values(
        BadProfile{"MalformedJson", Board::Kmx, R"({"pages": {"42": "00 11",})", "JSON error"},
        BadProfile{"NotAnObject", Board::Kmx, R"([1, 2])", "expected an object"},
        BadProfile{"BadPageKey", Board::Kmx, R"({"pages": {"4G": "00"}})", "bad page '4G'"},
        BadProfile{"PageKeyTooLong", Board::Kmx, R"({"pages": {"142": "00"}})", "bad page '142'"},
        BadProfile{"WrongLength", Board::Kmx, R"({"pages": {"42": ")" + page(255) + R"("}})",
                   "page 42: wrong length: a page holds 256 bytes, this one has 255"},
        BadProfile{"BadByteText", Board::Kmx, R"({"pages": {"42": {"00": "12 XZ"}}})", "bad value: 'XZ'"},
        BadProfile{"ByteOutOfRange", Board::Kmx, R"({"pages": {"42": {"00": [1, 300]}}})", "outside 0 to 255"},
        BadProfile{"PatchPastTheEnd", Board::Kmx, R"({"pages": {"42": {"FF": "01 02"}}})", "run past register FF"},
        BadProfile{"OtherBoard", Board::Kmx, R"({"board": "pbu"})", "is for board pbu"},
        BadProfile{"UnknownBoard", Board::Kmx, R"({"board": "xyz"})", "\"board\" must be one of"},
        BadProfile{"UnknownMember", Board::Kmx, R"({"page": {}})", "unknown member 'page'"},
        BadProfile{"SegmentsWithoutMux", Board::Kmx, R"({"segments": {"01": {}}})", "has no bus segments"},
        BadProfile{"GivenAndAbsent", Board::Kmx, R"({"pages": {"42": {"00": "01"}}, "absent": ["42"]})",
                   "both given"},
        BadProfile{"Wqn2StatusLength", Board::Wqn2, R"({"words": {"i": "00 01"}})", "wrong length"},
        BadProfile{"UnknownWord", Board::Pbu, R"({"words": {"t": "00"}})", "unknown word 't'"},
        BadProfile{"CounterWidth", Board::Kmx, R"({"counters": [{"page": "42", "register": "00", "width": 5}]})",
                   "\"width\" 5 is outside 1 to 4"},
        BadProfile{"CounterOnAbsentPage", Board::Kmx, R"({"counters": [{"page": "10", "register": "00"}]})",
                   "page 10: the page has no device"},
        BadProfile{"CounterMissingRegister", Board::Kmx, R"({"counters": [{"page": "42"}]})",
                   "missing \"register\""},
        BadProfile{"BadSeed", Board::Kmx, R"({"seed": -1})", "\"seed\" must be an integer from 0 up"},
        BadProfile{"VaryingUnknownKind", Board::Kmx,
                   R"({"varying": [{"page": "39", "quantity": "rx_power_dbm", "kind": "wobble"}]})",
                   "varying 0: unknown \"kind\" 'wobble'"},
        BadProfile{"VaryingParameterOfAnotherKind", Board::Kmx,
                   R"({"varying": [{"page": "39", "quantity": "vcc_v", "kind": "drift", "per_hour": 1, "period_s": 9}]})",
                   "varying 0: unknown member 'period_s'"},
        BadProfile{"VaryingRegisterAndQuantity", Board::Kmx,
                   R"({"varying": [{"page": "39", "register": "60", "quantity": "vcc_v", "kind": "noise", "amplitude": 1}]})",
                   "varying 0: give \"register\" or \"quantity\", not both"},
        BadProfile{"VaryingUnknownQuantity", Board::Kmx,
                   R"({"varying": [{"page": "39", "quantity": "rx_dbm", "kind": "noise", "amplitude": 1}]})",
                   "varying 0: \"quantity\" must be one of temperature_c, vcc_v"},
        BadProfile{"VaryingZeroDuration", Board::Kmx,
                   R"({"varying": [{"page": "42", "register": "F0", "kind": "ramp", "from": 0, "to": 9, "duration_s": 0}]})",
                   "varying 0: \"duration_s\" must be above 0"},
        BadProfile{"VaryingPastTheEnd", Board::Kmx,
                   R"({"varying": [{"page": "42", "register": "FF", "width": 2, "kind": "rate", "per_second": 1}]})",
                   "varying 0: a 2-byte field at register FF runs past register FF"},
        BadProfile{"VaryingRateOnAQuantity", Board::Kmx,
                   R"({"varying": [{"page": "39", "quantity": "bias_ma", "kind": "rate", "per_second": 1}]})",
                   "varying 0: a rate counts in a raw register"},
        BadProfile{"VaryingOnAbsentPage", Board::Kmx,
                   R"({"varying": [{"page": "10", "register": "00", "kind": "noise", "amplitude": 1}]})",
                   "varying 0: page 10 has no device"},
        BadProfile{"VaryingOverCounter", Board::Kmx,
                   R"({"varying": [{"page": "42", "register": "82", "kind": "noise", "amplitude": 1}]})",
                   "varying 0: register 82 of page 42 overlaps the counter at register 80"},
        BadProfile{"VaryingOverlapsAnotherField", Board::Kmx,
                   R"({"varying": [{"page": "42", "register": "28", "width": 4, "kind": "rate", "per_second": 1},
                                   {"page": "42", "register": "2A", "width": 2, "kind": "noise", "amplitude": 1}]})",
                   "varying 1: register 2A of page 42 overlaps the varying field at register 28 of page 42"}),
    [](const ::testing::TestParamInfo<BadProfile>& info) { return std::string(info.param.name); });

TEST(modsimProfile, MissingFileIsNamed)
{
    try {
        Profile::fromFile(Board::Kmx, "/nonexistent/profile.json");
        FAIL();
    } catch (const ProfileError& e) {
        EXPECT_STREQ(e.what(), "profile /nonexistent/profile.json: cannot open the file");
    }
}

TEST(modsimProfile, ARefusedProfileLeavesTheOldContents)
{
    Profile kmx = Profile::builtIn(Board::Kmx);
    // auto makes a copy, which the last check needs: a reference into the profile would compare
    // the page with itself.
    auto before = kmx.pages().at({0, 0x42});
    // The patch of page 42 is good, but 43 given as text must hold 256 bytes and has one. The good
    // half must not be applied either.
    EXPECT_THROW(kmx.apply(R"({"pages": {"42": {"00": "77"}, "43": "01"}})", "inline"), ProfileError);
    EXPECT_EQ(kmx.pages().at({0, 0x42}), before);
}

struct BadArguments {
    std::vector<const char*> argv;
    std::string message;
};

TEST(modsimOptions, BadArgumentsAreNamed)
{
    const BadArguments table[] = {
        {{"--port", "3"}, "--board is required"},
        {{"--board", "xyz"}, "unknown board 'xyz'"},
        {{"--board", "kmx", "--port", "0"}, "outside 1 to 254"},
        {{"--board", "kmx", "--port", "x"}, "port"},
        {{"--board", "kmx", "--line-rate", "10"}, "--line-rate 10"},
        {{"--board", "kmx", "--time-scale", "0"}, "--time-scale 0 is outside"},
        {{"--board", "kmx", "--fault", "drop:0"}, "drop:0"},
        {{"--board", "kmx", "--fault", "drop"}, "use drop:K"},
        {{"--board", "kmx", "--fault", "vanish:10:x"}, "BACK_MS"},
        {{"--board", "kmx", "--fault", "garbage:\\q"}, "unknown escape"},
        {{"--board", "kmx", "--fault", "explode"}, "unknown --fault 'explode'"},
        {{"--board", "kmx", "extra"}, "positional"},
    };
    for (const auto& bad : table) {
        // Options::parse() takes arguments laid out as for main(), so the program's name goes in
        // front of each row.
        std::vector<const char*> argv{"varen-modsim"};
        argv.insert(argv.end(), bad.argv.begin(), bad.argv.end());
        try {
            Options::parse(static_cast<int>(argv.size()), argv.data());
            // ADD_FAILURE does not leave the function as FAIL would, so the rows after a wrongly
            // accepted one are still tried.
            ADD_FAILURE() << "accepted " << bad.message;
        } catch (const OptionsError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
        }
    }
}

TEST(modsimOptions, FaultsAccumulate)
{
    // Each --fault sets its own part of o.faults and leaves the earlier ones in place. The doubled
    // backslashes reach the parser as the plain text \x01, \r and \n, to be decoded there.
    const char* argv[] = {"varen-modsim", "--board", "wqn2", "--port", "7",       "--fault", "drop:3",
                          "--fault",      "split:0", "--fault", "garbage:\\x01ab\\r\\n", "--fault", "vanish:100:200"};
    Options o = Options::parse(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(o.board, Board::Wqn2);
    EXPECT_EQ(o.port, 7);
    EXPECT_EQ(o.faults.dropEvery, 3u);
    EXPECT_TRUE(o.faults.split);
    EXPECT_EQ(o.faults.splitGap.count(), 0);
    // In the option \x takes two digits, so the a after 01 is text although it is a hex digit. In
    // a C++ literal the escape would run on through ab, hence the string in two pieces.
    EXPECT_EQ(*o.faults.garbage, "\x01" "ab\r\n");
    EXPECT_EQ(o.faults.vanishAfter->count(), 100);
    EXPECT_EQ(o.faults.vanishBack->count(), 200);
}

TEST(modsimOptions, SeedAndTimeScale)
{
    const char* argv[] = {"varen-modsim", "--board", "kmx", "--seed", "9", "--time-scale", "60"};
    Options o = Options::parse(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_EQ(o.timeScale, 60);
    // A count of 3 hides everything after "--board kmx", so no seed is given and the optional
    // stays empty.
    EXPECT_FALSE(Options::parse(3, argv).seed);
}

} // namespace

// The 372-WQN2 and 372-MCX profiles shipped in tools/modsim/profiles: each
// answers its commands (run in order on one console, so bus selects count).
struct ShippedBoardProfile {
    const char* file;
    Board board;
    // Commands before the last one prepare the console, for instance by a bus select; their data
    // is not compared.
    std::vector<std::string> commands;
    const char* data; // the data of the last command
};

class ShippedBoardProfileTest : public ::testing::TestWithParam<ShippedBoardProfile> {};

TEST_P(ShippedBoardProfileTest, LoadsAndAnswers)
{
    const std::string dir = VAREN_MODSIM_PROFILES "/";
    const ShippedBoardProfile& p = GetParam();
    RegisterBank bank = Profile::fromFile(p.board, dir + p.file).makeBank();
    CommandInterpreter console(p.board, bank);
    std::string data;
    for (const std::string& line : p.commands)
        data = Hex::dataLine(console.execute(line)->data);
    EXPECT_EQ(data, p.data);
}

// The two cases for wqn2-no-second-sfp.json belong together: in segment 02 page 58 answers with
// empty data while page 50 still gives 03, so the device is missing from that page and not from
// the whole segment. The MCX text is one string in pieces; the spaces at the joints separate bytes
// and must stay.
INSTANTIATE_TEST_SUITE_P(
    modsimProfile, ShippedBoardProfileTest,
    ::testing::Values(
        // idata 4 and 5 choose the board type: console MSA is built in.
        ShippedBoardProfile{"wqn2-remote-msa.json", Board::Wqn2, {"i\r\n"}, "77 00 02 15 00 02 00 "},
        ShippedBoardProfile{"wqn2-console-non-msa.json", Board::Wqn2, {"i\r\n"}, "77 00 00 01 03 03 00 "},
        ShippedBoardProfile{"wqn2-remote-non-msa.json", Board::Wqn2, {"i\r\n"}, "77 00 00 01 00 03 00 "},
        ShippedBoardProfile{"wqn2-unknown-board.json", Board::Wqn2, {"i\r\n"}, "77 00 02 15 02 03 00 "},
        ShippedBoardProfile{"wqn2-no-second-sfp.json", Board::Wqn2, {"u 77,02.\r\n", "v 58 00 0001\r\n"}, ""},
        ShippedBoardProfile{"wqn2-no-second-sfp.json", Board::Wqn2, {"u 77,02.\r\n", "v 50 00 0001\r\n"}, "03 "},
        ShippedBoardProfile{"mcx-voltage-warning.json", Board::Mcx, {"i\r\n"},
                            "2A 00 FB 03 18 00 14 45 20 03 30 00 00 56 41 52 45 4E 2A 00 00 00 00 00 00 00 00 00 00 33 37 "
                            "32 2D 4D 43 58 2D 30 31 2A 00 00 00 00 00 4D 43 58 32 31 30 35 2D 30 30 30 37 2A 00 00 00 12 "
                            "00 "}),
    profileCaseName<ShippedBoardProfile>);
