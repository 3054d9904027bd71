// Lock, staging and trigger registers of the 372-KMX: the writes the
// settings pages send, straight on the interpreter, and what reads back.

#include "commandinterpreter.h"
#include "profile.h"
#include "unlockcodes.h"

#include <gtest/gtest.h>

using namespace modsim;

namespace {

struct Kmx {
    Kmx() : bank(Profile::builtIn(Board::Kmx).makeBank()), console(Board::Kmx, bank) {}
    void send(std::initializer_list<std::string> lines)
    {
        for (const std::string& line : lines) {
            auto reply = console.execute(line + "\r\n");
            ASSERT_TRUE(reply && reply->success) << line;
        }
    }
    std::string read(const std::string& pageRegCount) { return Hex::dataLine(console.execute("v " + pageRegCount + "\r\n")->data); }
    std::string hex(std::uint8_t b) { return Hex::byte(b); }
    RegisterBank bank;
    CommandInterpreter console;
};

TEST(modsimSettingsWrites, MainBoardWritesTakeEffectOnlyWhileUnlocked)
{
    Kmx kmx;
    const std::string unlock = "w 43 01 " + kmx.hex(KMX_UNLOCK_CODE) + " 06";
    ASSERT_EQ(kmx.read("40 10 0001"), "01 ");
    ASSERT_EQ(kmx.read("60 01 0001"), "01 ");

    // Locked: the near settings write and the far copy are acknowledged and do nothing.
    kmx.send({"w 40 01 B8 10", "w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83"});
    EXPECT_EQ(kmx.read("40 10 0001"), "01 ");
    EXPECT_EQ(kmx.read("60 01 0001"), "01 ");

    // The page's sequence: unlock, near byte, block write, far staging, trigger 00 then 01, lock.
    kmx.send({unlock, "w 40 01 B8 10", "x 40 02 11 83,0E.", "w 43 01 00 82", "w 43 01 00 83", "w 43 01 01 83",
              "w 43 01 00 06"});
    EXPECT_EQ(kmx.read("40 10 0003"), "B8 83 0E ");
    EXPECT_EQ(kmx.read("60 01 0001"), "00 ");

    // Locked again.
    kmx.send({"w 40 01 01 10"});
    EXPECT_EQ(kmx.read("40 10 0001"), "B8 ");
}

TEST(modsimSettingsWrites, OlderMainBoardFirmwareHasNoLock)
{
    Kmx kmx;
    kmx.bank.poke({0, 0x42}, 0x02, 0xA4);
    kmx.send({"w 40 01 02 0E", "w 43 01 01 82", "w 43 01 00 83", "w 43 01 01 83"});
    EXPECT_EQ(kmx.read("40 0E 0001"), "02 ");
    EXPECT_EQ(kmx.read("60 01 0001"), "01 ");
}

TEST(modsimSettingsWrites, FarTriggerActsOnItsRisingEdgeOnly)
{
    Kmx kmx;
    kmx.send({"w 43 01 " + kmx.hex(KMX_UNLOCK_CODE) + " 06", "w 43 01 03 82", "w 43 01 01 83"});
    EXPECT_EQ(kmx.read("60 01 0001"), "03 ");
    kmx.send({"w 43 01 00 82", "w 43 01 01 83"}); // still 1: no new copy
    EXPECT_EQ(kmx.read("60 01 0001"), "03 ");
}

TEST(modsimSettingsWrites, TlChannelsCardModeAndLedOptionReachTheirStatusPages)
{
    Kmx kmx; // a TL in LS1 (status page 46, far 66)
    const std::string unlock = "w 46 01 " + kmx.hex(TL_UNLOCK_CODE) + " C5";
    // Locked: nothing is staged or taken.
    kmx.send({"x 46 04 E8 45,10,00,00.", "x 46 02 C6 00,00.", "x 46 02 C6 10,00."});
    EXPECT_EQ(kmx.read("46 8A 0004"), "00 00 00 00 ");

    kmx.send({unlock, "x 46 04 E8 45,10,00,00.", "x 46 02 C6 00,00.", "x 46 02 C6 10,00.",
              "x 46 04 CC 6E,E8,03,02.", "x 46 02 C6 00,00.", "x 46 02 C6 00,01.",
              "w 46 01 01 F8", "w 46 01 00 C6", "w 46 01 40 C6", "w 46 01 00 C6",
              "w 46 01 FE C1", "w 46 01 00 C0", "w 46 01 01 C0", "w 46 01 00 C5"});
    EXPECT_EQ(kmx.read("46 8A 0004"), "45 10 00 00 "); // near channel 5
    EXPECT_EQ(kmx.read("66 14 0004"), "6E E8 03 02 "); // far channel 1 (the remote copy, 4 up)
    EXPECT_EQ(kmx.read("46 B8 0001"), "01 ");          // LED panel option
    EXPECT_EQ(kmx.read("46 09 0001"), "00 ");          // near card now remote

    // Locked again: a trigger does nothing.
    kmx.send({"x 46 04 C8 48,00,00,00.", "x 46 02 C6 00,00.", "x 46 02 C6 01,00."});
    EXPECT_EQ(kmx.read("46 10 0001"), "40 "); // channel 1 as the profile has it
}

TEST(modsimSettingsWrites, NpConfigurationAndPortsReachTheStatusPages)
{
    Kmx kmx; // an NP in MS1 (status 4A, settings 4B, far status 6A)
    kmx.send({"w 4B 01 " + kmx.hex(NP_UNLOCK_CODE) + " 06",
              "w 4B 01 1E 08", "x 4B 02 09 00,08.", "w 4B 01 00 0B", "w 4B 01 01 0B",
              "w 4B 01 18 13", "w 4B 01 02 14", "w 4B 01 00 0E", "w 4B 01 02 0E", "w 4B 01 00 06"});
    EXPECT_EQ(kmx.read("6A 09 0001"), "10 ");        // far card: dual, console
    EXPECT_EQ(kmx.read("6A 06 0001"), "08 ");
    EXPECT_EQ(kmx.read("4A 94 0004"), "E0 01 00 1A "); // port 2: all advertised, manual master
    EXPECT_EQ(kmx.read("4A 88 0001"), "02 ");          // forced negotiation

    // The statistics reset needs no unlock.
    kmx.bank.poke({0, 0x4A}, 0x14, 5);
    kmx.send({"w 4B 01 01 07"});
    EXPECT_EQ(kmx.read("4A 14 0001"), "00 ");
    // Locked: a port write is ignored.
    kmx.send({"w 4B 01 7F 10", "w 4B 01 00 0E", "w 4B 01 01 0E"});
    EXPECT_EQ(kmx.read("4B 10 0001"), "00 ");
}

TEST(modsimSettingsWrites, WtlConfigurationAndChannelsReachTheStatusPages)
{
    Kmx kmx;
    kmx.bank.poke({0, 0x4A}, 0x01, 0x17); // make MS1 a WTL
    kmx.send({"w 4B 01 " + kmx.hex(WTL_UNLOCK_CODE) + " 06",
              "x 4B 03 02 26,08,06.", "w 4B 01 00 05", "w 4B 01 01 05",
              "x 4B 03 16 B8,01,00.", "w 4B 01 00 0E", "w 4B 01 04 0E", "w 4B 01 00 06"});
    EXPECT_EQ(kmx.read("4A 09 0001"), "26 ");
    EXPECT_EQ(kmx.read("4A 0B 0001"), "06 ");
    EXPECT_EQ(kmx.read("4A 8A 0003"), "B8 01 00 "); // channel 3
    // The NP's code does not open a WTL.
    kmx.send({"w 4B 01 " + kmx.hex(NP_UNLOCK_CODE) + " 06", "x 4B 03 10 48,00,00.", "w 4B 01 00 0E", "w 4B 01 01 0E"});
    EXPECT_EQ(kmx.read("4A 84 0001"), "00 ");
}

} // namespace

// ---- Engineering settings, stack configurations and counters -------------------------------------------

TEST(modsimEngineeringWrites, EqualisationAndTestGeneratorsReadBack)
{
    Kmx kmx;
    EXPECT_EQ(kmx.read("40 02 0002"), "A9 00 "); // the default generator's seed
    EXPECT_EQ(kmx.read("43 08 0001"), "00 ");    // the override generator at power-up
    kmx.send({"w 43 01 " + kmx.hex(KMX_UNLOCK_CODE) + " 06", "w 40 01 72 01", "w 40 01 A3 02", "w 40 01 0E 03",
              "w 43 01 A3 08", "w 43 01 01 10", "w 43 01 61 82", "w 43 01 00 83", "w 43 01 01 83", "w 43 01 00 06"});
    EXPECT_EQ(kmx.read("40 01 0003"), "72 A3 0E ");
    EXPECT_EQ(kmx.read("43 08 0001"), "A3 ");
    EXPECT_EQ(kmx.read("43 10 0001"), "01 ");
    EXPECT_EQ(kmx.read("60 01 0001"), "61 ");
    EXPECT_EQ(kmx.read("43 06 0001"), "00 ");
}

TEST(modsimEngineeringWrites, StackConfigurationMainBoardBlockTakesEffect)
{
    Kmx kmx;
    std::string bytes;
    for (int r = 0; r < 70; ++r)
        bytes += (r ? "," : "") + kmx.hex(static_cast<std::uint8_t>(0x80 + r));
    kmx.send({"w 43 01 " + kmx.hex(KMX_UNLOCK_CODE) + " 06", "x 40 46 00 " + bytes + ".", "x 43 02 82 05,00.",
              "w 43 01 01 83", "w 43 01 00 06"});
    EXPECT_EQ(kmx.read("40 00 0002"), "80 81 ");
    EXPECT_EQ(kmx.read("40 45 0001"), "C5 ");
    EXPECT_EQ(kmx.read("60 01 0001"), "05 ");
}

TEST(modsimEngineeringWrites, EngineeringCountersAdvance)
{
    Kmx kmx;
    auto t0 = Clock::now();
    kmx.bank.advance(t0);
    const std::string before = kmx.read("42 48 0008") + kmx.read("62 48 0008");
    kmx.bank.advance(t0 + std::chrono::seconds(3));
    EXPECT_EQ(kmx.read("42 48 0004"), "9B 01 00 00 "); // 3 × 137
    EXPECT_EQ(kmx.read("42 4C 0004"), "B7 00 00 00 "); // 3 × 61
    EXPECT_NE(kmx.read("62 48 0008"), before.substr(24, 24));
    EXPECT_EQ(kmx.read("42 52 0002"), "09 00 ");       // 3 × 3
}
