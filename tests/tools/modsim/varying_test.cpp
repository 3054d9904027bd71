// Varying registers: the value of each kind at given times, the counts they
// become in their fields, a write starting a field over, the shipped trends
// profile, and the simulator changing a register between two readings.

#include "commandinterpreter.h"
#include "lineclient.h"
#include "modsimprocess.h"
#include "profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <thread>

using namespace modsim;
using namespace std::chrono_literals;

namespace {

// The numbers mean something different for each kind: a is a ramp's start, a step's target, a
// drift's or rate's change per second, or the amplitude of noise and cycles. Only a ramp reads b,
// so steps and cycles pass 0 there to reach seconds. The flag makes a ramp repeat and a cycle
// triangular.
Variation make(Variation::Kind kind, double a = 0, double b = 0, double seconds = 0, bool flag = false)
{
    Variation v;
    v.kind = kind;
    switch (kind) {
    case Variation::Kind::Ramp: v.from = a, v.to = b, v.seconds = seconds, v.repeat = flag; break;
    case Variation::Kind::Drift:
    case Variation::Kind::Rate: v.perSecond = a; break;
    case Variation::Kind::Noise: v.amplitude = a; break;
    case Variation::Kind::Step: v.to = a, v.seconds = seconds; break;
    case Variation::Kind::Cycle: v.amplitude = a, v.seconds = seconds, v.triangle = flag; break;
    }
    return v;
}

using K = Variation::Kind;

// The variations apply in list order, each to the value the one before it left, so swapping two of
// them can change the result.
struct ValueCase {
    const char* what;
    std::vector<Variation> variations;
    double seconds;
    double expected; // from a base of 10
};

TEST(modsimVarying, EachKindHasItsValueAtTheGivenTime)
{
    // Worked values: the repeating ramp at 125 s is 25 s into its second run, so 2 + 4 * 0.25 = 3.
    // A rate adds whole counts only: 2.5 after one second adds 2, after ten seconds 25. In the
    // last case the drift brings 10 to 16 and the step then replaces that with 0, while a drift
    // listed after a step moves on from the step's target: -7 - 0.5 = -7.5.
    const ValueCase cases[] = {
        {"ramp start", {make(K::Ramp, 2, 6, 100)}, 0, 2},
        {"ramp middle", {make(K::Ramp, 2, 6, 100)}, 25, 3},
        {"ramp end", {make(K::Ramp, 2, 6, 100)}, 100, 6},
        {"ramp stays at its end", {make(K::Ramp, 2, 6, 100)}, 500, 6},
        {"repeating ramp starts again", {make(K::Ramp, 2, 6, 100, true)}, 125, 3},
        {"drift at start", {make(K::Drift, -0.5 / 3600)}, 0, 10},
        {"drift after an hour", {make(K::Drift, -0.5 / 3600)}, 3600, 9.5},
        {"drift after two hours", {make(K::Drift, -0.5 / 3600)}, 7200, 9},
        {"step before", {make(K::Step, 4, 0, 60)}, 59.9, 10},
        {"step at", {make(K::Step, 4, 0, 60)}, 60, 4},
        {"step after", {make(K::Step, 4, 0, 60)}, 1000, 4},
        {"sine at 0", {make(K::Cycle, 3, 0, 600)}, 0, 10},
        {"sine at a quarter", {make(K::Cycle, 3, 0, 600)}, 150, 13},
        {"sine at a half", {make(K::Cycle, 3, 0, 600)}, 300, 10},
        {"sine at three quarters", {make(K::Cycle, 3, 0, 600)}, 450, 7},
        {"sine a period on", {make(K::Cycle, 3, 0, 600)}, 750, 13},
        {"triangle at an eighth", {make(K::Cycle, 3, 0, 600, true)}, 75, 11.5},
        {"triangle at a quarter", {make(K::Cycle, 3, 0, 600, true)}, 150, 13},
        {"triangle at three quarters", {make(K::Cycle, 3, 0, 600, true)}, 450, 7},
        {"rate at start", {make(K::Rate, 2.5)}, 0, 10},
        {"rate in whole counts", {make(K::Rate, 2.5)}, 1, 12},
        {"rate after ten seconds", {make(K::Rate, 2.5)}, 10, 35},
        {"a step then a drift", {make(K::Step, -7, 0, 0), make(K::Drift, -0.5 / 3600)}, 3600, -7.5},
        {"a drift then a step", {make(K::Drift, 1), make(K::Step, 0, 0, 5)}, 6, 0},
    };
    // The last argument is the noise seed, which has no bearing here as no case uses noise.
    for (const ValueCase& c : cases)
        EXPECT_NEAR(VaryingField::valueAt(c.variations, 10, c.seconds, 1), c.expected, 1e-9) << c.what;
}

TEST(modsimVarying, NoiseStaysWithinItsAmplitudeAndRepeatsWithTheSeed)
{
    std::vector<Variation> noise{make(K::Noise, 0.05)};
    // Both start outside the amplitude on the wrong side, so the first sample replaces them.
    double low = 1, high = -1;
    bool otherSeedDiffers = false;
    for (int s = 0; s < 1000; ++s) {
        double v = VaryingField::valueAt(noise, 0, s + 0.25, 7);
        low = std::min(low, v);
        high = std::max(high, v);
        // Both times lie in the same whole second, so with the same seed the values must be
        // exactly equal, not just near.
        EXPECT_EQ(v, VaryingField::valueAt(noise, 0, s + 0.75, 7)) << "held for the second " << s;
        otherSeedDiffers |= v != VaryingField::valueAt(noise, 0, s + 0.25, 8);
    }
    EXPECT_GE(low, -0.05);
    EXPECT_LE(high, 0.05);
    EXPECT_LT(low, -0.04); // it does spread over the amplitude
    EXPECT_GT(high, 0.04);
    EXPECT_TRUE(otherSeedDiffers);
}

// The interpreter is new on each call, so only the bank carries state between readings. The result
// is dereferenced unchecked: line must be a complete command, with its line end.
std::string data(RegisterBank& bank, const std::string& line)
{
    CommandInterpreter console(Board::Kmx, bank);
    return Hex::dataLine(console.execute(line)->data);
}

struct EncodingCase {
    const char* what;
    std::string profile;
    const char* command;
    const char* data;
};

// What a reading shows at 10 s, in the field's own format.
TEST(modsimVarying, FieldsHoldTheCountOfTheirValue)
{
    // The step comes at 5 s, so it is in force at the 10 s reading. Cases that also need
    // calibration constants drop the leading brace with substr(1) and join the rest to their own
    // "pages" member, making one JSON object.
    auto step = [](const std::string& field, const std::string& to) {
        return R"({"varying": [{)" + field + R"(, "kind": "step", "at_s": 5, "to": )" + to + "}]}";
    };
    // Worked counts: -10 dBm is 100 uW, or 1000 steps of 0.1 uW (03 E8); with R1 = 2 the raw count
    // is half that, 500 (01 F4). For 30 C the wanted 7680 is 2 * raw - 256, so raw is 3968 (0F
    // 80). Raw fields are little-endian unless the entry says otherwise: (50 + 273.15) / scale
    // rounds to A426, stored as 26 A4. A step to 300 is held at 255 in one byte, but a rate
    // reaching 300 wraps to 44 (2C).
    const EncodingCase cases[] = {
        {"near Rx power, internally calibrated: 0.1 uW", step(R"("page": "39", "quantity": "rx_power_dbm")", "-10"),
         "v 39 68 0002\r\n", "03 E8 "},
        {"far Rx power through its polynomial (R1 = 2)",
         R"({"pages": {"59": {"44": "40 00 00 00"}}, )" + step(R"("page": "59", "quantity": "rx_power_dbm")", "-10").substr(1),
         "v 59 68 0002\r\n", "01 F4 "},
        {"far temperature through its slope (2.0) and offset (-256)",
         R"({"pages": {"59": {"54": "02 00 FF 00"}}, )" + step(R"("page": "59", "quantity": "temperature_c")", "30").substr(1),
         "v 59 60 0002\r\n", "0F 80 "},
        {"near temperature below zero: signed 1/256 C", step(R"("page": "39", "quantity": "temperature_c")", "-5"),
         "v 39 60 0002\r\n", "FB 00 "},
        {"near Vcc: 100 uV", step(R"("page": "39", "quantity": "vcc_v")", "3.2"), "v 39 62 0002\r\n", "7D 00 "},
        {"near bias: 2 uA", step(R"("page": "39", "quantity": "bias_ma")", "10"), "v 39 64 0002\r\n", "13 88 "},
        {"near Tx power in dBm", step(R"("page": "39", "quantity": "tx_power_dbm")", "0"), "v 39 66 0002\r\n",
         "27 10 "},
        {"raw little-endian with scale and offset (FPGA temperature)",
         step(R"("page": "42", "register": "A8", "width": 2, "scale": 0.00769004821777344, "offset": -273.15)", "50"),
         "v 42 A8 0002\r\n", "26 A4 "},
        {"raw big-endian signed", step(R"("page": "42", "register": "F0", "width": 2, "endian": "big", "signed": true)", "-2"),
         "v 42 F0 0002\r\n", "FF FE "},
        {"raw field stops at its end", step(R"("page": "42", "register": "F0")", "300"), "v 42 F0 0001\r\n", "FF "},
        {"a rate wraps at its width",
         R"({"varying": [{"page": "42", "register": "F0", "kind": "rate", "per_second": 30}]})", "v 42 F0 0001\r\n",
         "2C "},
    };
    for (const EncodingCase& c : cases) {
        Profile profile = Profile::builtIn(Board::Kmx);
        profile.apply(c.profile, c.what);
        RegisterBank bank = profile.makeBank();
        auto t0 = Clock::now();
        // The first advance sets the time the variations count from; the second moves the bank 10
        // s on without any waiting.
        bank.advance(t0);
        bank.advance(t0 + 10s);
        EXPECT_EQ(data(bank, c.command), c.data) << c.what;
    }
}

TEST(modsimVarying, AWriteStartsTheFieldOverFromTheWrittenValue)
{
    Profile profile = Profile::builtIn(Board::Kmx);
    profile.apply(R"({"varying": [{"page": "42", "register": "28", "width": 4, "kind": "rate", "per_second": 10}]})",
                  "inline");
    RegisterBank bank = profile.makeBank();
    auto t0 = Clock::now();
    bank.advance(t0);
    bank.advance(t0 + 5s);
    EXPECT_EQ(data(bank, "v 42 28 0004\r\n"), "34 00 00 00 "); // the built-in 2, and 50
    CommandInterpreter console(Board::Kmx, bank);
    // This write to page 43 clears the counter on page 42. The bank still stands at 5 s, so at 7 s
    // the count is 2 * 10 = 20 (14).
    ASSERT_TRUE(console.execute("w 43 01 01 07\r\n")->success); // the statistics reset clears it
    bank.advance(t0 + 7s);
    EXPECT_EQ(data(bank, "v 42 28 0004\r\n"), "14 00 00 00 "); // counting from the reset
    // Writes 90 hex to the lowest byte: 144, plus 10 for the second that follows, is 154 (9A).
    ASSERT_TRUE(console.execute("x 42 01 28 90.\r\n")->success); // so does a plain write
    bank.advance(t0 + 8s);
    EXPECT_EQ(data(bank, "v 42 28 0004\r\n"), "9A 00 00 00 ");
}

// The register pair at 104 (68 hex) is big-endian in steps of 0.1 uW, which is 1e-4 mW: a count of
// 1000 gives 0.1 mW, or -10 dBm. A count of 0 would give minus infinity.
double rxDbm(RegisterBank& bank)
{
    auto b = bank.read({0, 0x39}, 104, 2);
    return 10 * std::log10(((*b)[0] << 8 | (*b)[1]) * 1e-4);
}

TEST(modsimVarying, TrendsDemoProfileChangesWhatItSays)
{
    RegisterBank bank = Profile::fromFile(Board::Kmx, VAREN_MODSIM_PROFILES "/trends-demo.json").makeBank();
    auto t0 = Clock::now();
    bank.advance(t0);
    double start = rxDbm(bank);
    EXPECT_NEAR(start, -6.8, 0.06);
    bank.advance(t0 + 150s); // a quarter of the temperature cycle
    auto fpga = bank.read({0, 0x42}, 0xA8, 2);
    // The low byte comes first, and the reading is the upper 12 of the 16 bits. One step is about
    // 0.12 C, so the tolerance of 0.2 is less than two steps.
    EXPECT_NEAR((((*fpga)[1] << 8 | (*fpga)[0]) >> 4) * 503.975 / 4096 - 273.15, 49, 0.2);
    bank.advance(t0 + 3600s);
    // Both readings carry noise and rounding, so the tolerance is wider than for the single
    // reading at the start.
    EXPECT_NEAR(rxDbm(bank) - start, -0.5, 0.11);
    EXPECT_EQ(data(bank, "v 42 28 0004\r\n"), "B6 00 00 00 "); // 2 + 3600 * 0.05
    auto rail = bank.read({0, 0x43}, 0x47, 2);
    EXPECT_NEAR(((*rail)[1] << 8 | (*rail)[0]) * 3.3 / 1023, 2.5, 0.022); // noise and a count's step
}

// The simulator with the trends profile at 3600 times the speed: the link
// loss count, 0.05 a second, advances 180 a second between two readings.
TEST(modsimVaryingProcess, AReadingShowsTheValueAtItsTime)
{
    testsupport::ModsimProcess sim(
        {"--board", "kmx", "--profile", VAREN_MODSIM_PROFILES "/trends-demo.json", "--time-scale", "3600"});
    modsimtest::LineClient line(modsimtest::portDirectory() + "/COM201");
    const std::regex reply("v 42 28 0004\r\nCOMMAND SUCCESSFUL\r\n(..) (..) (..) (..) \rModel372>");
    auto count = [&] {
        std::smatch m;
        // Kept in a named string because the match results point into it.
        std::string text = line.ask("v 42 28 0004\r\n");
        EXPECT_TRUE(std::regex_match(text, m, reply)) << text;
        long value = 0;
        // The lowest byte is printed first, so the groups are taken from the last to the first;
        // group 0 is the whole match.
        for (int i = 4; i >= 1; --i)
            value = value << 8 | std::stol(m[i], nullptr, 16);
        return value;
    };
    auto before = Clock::now();
    long first = count();
    auto between = Clock::now();
    std::this_thread::sleep_for(200ms); // time passing between the readings is what the count shows, not a wait
    auto sent = Clock::now();
    long second = count();
    auto after = Clock::now();
    // Real time to expected counts: 3600 * 0.05 is 180 a second, so the 200 ms pause alone is
    // worth 36.
    auto counts = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * 3600 * 0.05; };
    // Each count is taken at an unknown moment within its exchange. The time from the first reply
    // to the second request is the least that can lie between them, and the time around both
    // exchanges the most. The extra count either way allows for whole-number steps.
    EXPECT_GE(second - first, std::floor(counts(sent - between)) - 1);
    EXPECT_LE(second - first, std::ceil(counts(after - before)) + 1);
}

TEST(modsimVaryingProcess, ABadEntryIsRefusedAtStart)
{
    std::string path = std::string(std::getenv("VAREN_TEST_ROOT")) + "/bad-varying.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // simulator reads it.
    std::ofstream(path) << R"({"varying": [{"page": "39", "quantity": "rx_power_dbm", "kind": "drift"}]})";
    modsimtest::RunResult r = modsimtest::runToEnd({"--board", "kmx", "--profile", path});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 3) << r.status;
    // The message has to name the file, the entry by its index from 0, and the missing key; in a
    // profile a drift is given per hour.
    EXPECT_NE(r.output.find("bad-varying.json: varying 0: missing \"per_hour\""), std::string::npos) << r.output;
}

} // namespace
