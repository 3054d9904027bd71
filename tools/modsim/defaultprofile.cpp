#include "defaultprofile.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace modsim {

namespace {

// ---------------------------------------------------------------------------
// Seed tables. Physical values are converted to register counts below, so a
// seed reads as what the pages will show.
// ---------------------------------------------------------------------------

// An SFF-8472 optical module: identification memory (A0) and diagnostics (A2).
struct OpticsSeed {
    const char* vendor;       // 16 characters, blank padded
    const char* partNumber;
    const char* serial;
    const char* dateCode;     // YYMMDD + lot
    unsigned wavelengthNm;
    bool internallyCalibrated; // else external calibration (slope 1, offset 0, Rx polynomial R1 = 1)
    double temperatureC;
    double supplyV;
    double biasMa;
    double txDbm;
    double rxDbm;
};

// One main board (372-KMX, also used for the 386-PBU's boards).
struct MainBoardSeed {
    bool far;                  // the far board (card mode remote, video output)
    const char* serial;
    const char* dateCode;      // YYYYMMDD
    const char* assembly;
    const char* pcb;
    std::uint8_t fpgaRevision; // FPGA0 0x02
    std::uint8_t revisionCode; // FPGA0 0x05: hardware revision code (upper nibble) | firmware number
    std::uint8_t microFirmware;
    std::uint8_t dna[8];
    double fpgaTempC;
    double rail1V0, rail1V2, rail2V5, rail12V, rail3V3;
    std::uint32_t linkLossCount;
    std::uint16_t fosErrorCount;
    std::uint32_t ethernetTxDropped, ethernetRxDropped;
};

enum class CardKind { Vacant, Tl, Np, Wtl };

// What stands in each stack position: near MS1-MS4, near LS1-LS4, then far.
struct StackSeed {
    CardKind ms[4];
    CardKind ls[4];
};

const OpticsSeed kKmxNearOptics{"VAREN OPTICS    ", "VO-SFP-1310-20  ", "VO2104120017    ", "21041201", 1310,
                                true, 38.5, 3.31, 6.5, -2.0, -6.8};
const OpticsSeed kKmxFarOptics{"VAREN OPTICS    ", "VO-SFP-1310-20  ", "VO2104120018    ", "21041201", 1310,
                               false, 41.0, 3.29, 7.1, -1.5, -7.25};

const MainBoardSeed kKmxNear{false, "KMX2104-0017", "20210412", "372-1000-02", "372-0100-03", 0xB5, 0x34, 0xA5,
                             {0x1C, 0x52, 0x8E, 0x41, 0x07, 0x93, 0x26, 0x01}, 46.0, 1.00, 1.20, 2.50, 12.02, 3.30,
                             2, 3, 0, 0};
const MainBoardSeed kKmxFar{true, "KMX2104-0018", "20210413", "372-1000-02", "372-0100-03", 0xB5, 0x34, 0xA5,
                            {0x3A, 0x11, 0x9C, 0x40, 0x07, 0x93, 0x26, 0x01}, 49.5, 1.01, 1.19, 2.49, 11.96, 3.31,
                            1, 0, 0, 0};

// An NP in MS1, a WTL in MS2 and TLs in LS1 and LS2 on both boards; the other
// positions are vacant.
const StackSeed kKmxStack{{CardKind::Np, CardKind::Wtl, CardKind::Vacant, CardKind::Vacant},
                          {CardKind::Tl, CardKind::Tl, CardKind::Vacant, CardKind::Vacant}};

// Counters that advance while the simulator runs (page, register, width, step, period).
const Counter kKmxCounters[] = {
    {{0, 0x42}, 0x80, 4, 1, std::chrono::milliseconds(4000), false}, // near Ethernet Tx dropped
    {{0, 0x42}, 0x90, 4, 1, std::chrono::milliseconds(6000), false}, // near Ethernet Rx dropped
    {{0, 0x42}, 0x13, 1, 1, std::chrono::milliseconds(10000), false}, // near CRC error count, low byte
    {{0, 0x62}, 0x80, 4, 1, std::chrono::milliseconds(5000), false}, // far Ethernet Tx dropped
    // The engineering page's packet and clock counts (FPGA0 of both boards).
    // The card pages get none: a profile may make a stack position absent,
    // and a counter needs its page.
    {{0, 0x42}, 0x48, 4, 137, std::chrono::milliseconds(1000), false}, // near optical packet count
    {{0, 0x42}, 0x4C, 4, 61, std::chrono::milliseconds(1000), false},  // near Ethernet packet count
    {{0, 0x42}, 0x52, 2, 3, std::chrono::milliseconds(1000), false},   // near clock count
    {{0, 0x42}, 0xB8, 2, 1, std::chrono::milliseconds(2000), false},   // near serial Rx end-of-packet count
    {{0, 0x42}, 0xBA, 2, 5, std::chrono::milliseconds(1000), false},   // near video Rx end-of-packet count
    {{0, 0x62}, 0x48, 4, 131, std::chrono::milliseconds(1000), false}, // far optical packet count
    {{0, 0x62}, 0x4C, 4, 59, std::chrono::milliseconds(1000), false},  // far Ethernet packet count
    {{0, 0x62}, 0x50, 2, 3, std::chrono::milliseconds(1000), false},   // far clock count
};

// The default video test generator of the near board (settings memory page
// 0x40, registers 0x02 and 0x03): 3G-SDI 2.97 Gb/s 1080p 50Hz colour bars.
// The override generator (page 0x43, 0x08 and 0x10) starts at its power-up
// state, all zeros.
constexpr std::uint8_t kKmxDefaultGenerator[2] = {0xA9, 0x00};

const MainBoardSeed kPbuLocal{false, "PBU2104-0101", "20210420", "386-1000-01", "386-0100-01", 0xB2, 0x10, 0xA1,
                              {0x51, 0x0A, 0x33, 0x42, 0x07, 0x93, 0x26, 0x01}, 44.0, 1.00, 1.20, 2.50, 12.00, 3.30,
                              0, 0, 0, 0};
const MainBoardSeed kPbuRemote{true, "PBU2104-0102", "20210420", "386-1000-01", "386-0100-01", 0xB2, 0x10, 0xA1,
                               {0x52, 0x0A, 0x33, 0x42, 0x07, 0x93, 0x26, 0x01}, 47.0, 1.00, 1.21, 2.51, 12.04, 3.29,
                               0, 0, 0, 0};
// The byte the 386-PBU's connection probe (v 42 14 0001) reads.
constexpr std::uint8_t kPbuProbeByte = 0x86;

const OpticsSeed kWqn2Channel1{"VAREN OPTICS    ", "VO-SFP-1550-40  ", "VO2105030101    ", "21050301", 1550,
                               true, 36.0, 3.30, 12.0, 0.5, -9.5};
const OpticsSeed kWqn2Channel2{"VAREN OPTICS    ", "VO-SFP-1490-40  ", "VO2105030102    ", "21050301", 1490,
                               false, 37.5, 3.31, 11.5, 0.3, -10.1};

// 372-WQN2 bus segments (the byte written with "u 77,CC.").
constexpr std::uint16_t kWqn2IdentitySegment = 0x01; // card identity memory at 0x57
constexpr std::uint16_t kWqn2OpticsSegment = 0x02;   // SFP pages 0x50, 0x51, 0x58, 0x59

// ---------------------------------------------------------------------------

class PageBuilder {
public:
    PageBuilder& u8(unsigned reg, std::uint8_t v)
    {
        page_.at(reg) = v;
        return *this;
    }
    PageBuilder& le16(unsigned reg, unsigned v) { return u8(reg, v & 0xFF).u8(reg + 1, (v >> 8) & 0xFF); }
    PageBuilder& be16(unsigned reg, unsigned v) { return u8(reg, (v >> 8) & 0xFF).u8(reg + 1, v & 0xFF); }
    PageBuilder& le32(unsigned reg, std::uint32_t v) { return le16(reg, v & 0xFFFF).le16(reg + 2, v >> 16); }
    PageBuilder& beFloat(unsigned reg, float f)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return be16(reg, bits >> 16).be16(reg + 2, bits & 0xFFFF);
    }
    // ASCII text in a field of `length` bytes, padded with blanks.
    PageBuilder& text(unsigned reg, unsigned length, const char* s)
    {
        std::size_t n = std::strlen(s);
        for (unsigned i = 0; i < length; ++i)
            u8(reg + i, i < n ? static_cast<std::uint8_t>(s[i]) : ' ');
        return *this;
    }
    // The low byte of the sum of registers first..last goes to `reg`.
    PageBuilder& checksum(unsigned reg, unsigned first, unsigned last)
    {
        unsigned sum = std::accumulate(page_.begin() + first, page_.begin() + last + 1, 0u);
        return u8(reg, sum & 0xFF);
    }
    const Page& page() const { return page_; }

private:
    Page page_{};
};

unsigned roundCount(double v) { return static_cast<unsigned>(std::lround(v)); }
// Analogue rails measured against 3.3 V in 1023 steps.
unsigned railCount(double volts) { return roundCount(volts / 3.3 * 1023); }
// The 12 V input through its divider.
unsigned inputCount(double volts) { return roundCount(volts / 0.015173238); }
// FPGA system monitor: 12-bit values in the upper bits of a 16-bit register.
unsigned fpgaTemperature(double c) { return roundCount((c + 273.15) * 4096 / 503.975) << 4; }
unsigned fpgaSupply(double volts) { return roundCount(volts * 4096 / 3.0) << 4; }
// SFF-8472 units: temperature 1/256 degree (signed), 100 uV, 2 uA, 0.1 uW.
unsigned sffTemperature(double c) { return static_cast<unsigned>(static_cast<int>(std::lround(c * 256))) & 0xFFFF; }
unsigned sffVoltage(double v) { return roundCount(v * 10000); }
unsigned sffBias(double ma) { return roundCount(ma / 0.002); }
unsigned sffPower(double dbm) { return roundCount(std::pow(10.0, dbm / 10.0) * 10000); }

Page opticsA0(const OpticsSeed& s)
{
    PageBuilder p;
    p.u8(0, 0x03)     // SFP
        .u8(1, 0x04)  // serial ID module definition
        .u8(2, 0x07)  // LC connector
        .u8(6, 0x00)
        .u8(11, 0x01) // 8B10B
        .u8(12, 0x1F) // 3.1 Gb/s nominal
        .u8(14, 0x14) // 20 km
        .u8(15, 0xFF)
        .text(20, 16, s.vendor)
        .u8(37, 0x00).u8(38, 0x1B).u8(39, 0x21) // vendor OUI
        .text(40, 16, s.partNumber)
        .text(56, 4, "A1")
        .be16(60, s.wavelengthNm)
        .checksum(63, 0, 62)
        .u8(64, 0x00).u8(65, 0x1A) // options: Tx disable, Tx fault, LOS
        .u8(66, 0x00).u8(67, 0x00)
        .text(68, 16, s.serial)
        .text(84, 8, s.dateCode)
        // Diagnostics implemented, average Rx power; bit 5 internal calibration.
        .u8(92, static_cast<std::uint8_t>(0x48 | (s.internallyCalibrated ? 0x20 : 0x10)))
        .u8(93, 0xF0) // alarms and warnings, soft controls
        .u8(94, 0x08) // SFF-8472 rev 12.3
        .checksum(95, 64, 94);
    return p.page();
}

Page opticsA2(const OpticsSeed& s)
{
    PageBuilder p;
    // Alarm and warning levels: high alarm, low alarm, high warning, low warning.
    p.be16(0, sffTemperature(90)).be16(2, sffTemperature(-40)).be16(4, sffTemperature(85)).be16(6, sffTemperature(-35))
        .be16(8, sffVoltage(3.6)).be16(10, sffVoltage(3.0)).be16(12, sffVoltage(3.5)).be16(14, sffVoltage(3.1))
        .be16(16, sffBias(80)).be16(18, sffBias(2)).be16(20, sffBias(70)).be16(22, sffBias(3))
        .be16(24, sffPower(3)).be16(26, sffPower(-8)).be16(28, sffPower(2)).be16(30, sffPower(-7))
        .be16(32, sffPower(0)).be16(34, sffPower(-20)).be16(36, sffPower(-1)).be16(38, sffPower(-18));
    if (!s.internallyCalibrated) {
        // Rx power polynomial R4..R0 (singles), then slope (8.8) and offset pairs
        // for bias, Tx power, temperature and voltage.
        p.beFloat(56, 0.0f).beFloat(60, 0.0f).beFloat(64, 0.0f).beFloat(68, 1.0f).beFloat(72, 0.0f);
        for (unsigned reg : {76u, 80u, 84u, 88u})
            p.be16(reg, 0x0100).be16(reg + 2, 0);
    }
    p.checksum(95, 0, 94)
        .be16(96, sffTemperature(s.temperatureC))
        .be16(98, sffVoltage(s.supplyV))
        .be16(100, sffBias(s.biasMa))
        .be16(102, sffPower(s.txDbm))
        .be16(104, sffPower(s.rxDbm))
        .u8(110, 0x00); // no LOS, no Tx fault
    return p.page();
}

// EEPROM6: board settings.
Page mainBoardSettings(const MainBoardSeed& s)
{
    PageBuilder p;
    p.u8(0x01, s.far ? 0x01 : 0x02) // near: console, video input; far: remote, video output
        .u8(0x0A, 0xFF).u8(0x0B, 0xFF) // LED headers of both boards are outputs
        .u8(0x0E, 0x0F).u8(0x0F, 0x0F) // low-speed positions are TL
        .u8(0x10, 0x01).le16(0x11, 1000)        // near serial 1: RS-232
        .u8(0x13, 0x04).le16(0x14, 1000)        // near serial 2: RS-485, terminated, programmable
        .u8(0x19, 0x05)                         // FOS on, manual, fibre A
        .u8(0x20, 0x01).le16(0x21, 1000)        // far serial 1: RS-232
        .u8(0x23, 0x06).le16(0x24, 1000);       // far serial 2: RS-422, terminated
    return p.page();
}

// EEPROM7: board identity.
Page mainBoardIdentity(const MainBoardSeed& s)
{
    PageBuilder p;
    p.text(0, 16, s.serial).text(16, 16, s.dateCode).text(32, 16, s.assembly).text(48, 16, s.pcb);
    return p.page();
}

// FPGA0: status.
Page mainBoardStatus(const MainBoardSeed& s)
{
    PageBuilder p;
    p.u8(0x02, s.fpgaRevision)
        .u8(0x05, s.revisionCode)
        .u8(0x06, 0x30)       // video present, optical link valid, no fault, no dropped packets (active low)
        .u8(0x07, 0xDD)       // serial channel 1 Rx and Tx, LSE1 and LSE2 Rx and Tx active
        .u8(0x08, s.far ? 0x21 : 0x20) // H1 speed; card mode bit of older firmware
        .u8(0x09, s.far ? 0x00 : 0x01)
        .u8(0x1F, 0xC2)       // LEDs J9:2 to J9:9 (active low)
        .le32(0x28, s.linkLossCount)
        .le16(0x64, s.fosErrorCount)
        .le32(0x80, s.ethernetTxDropped)
        .le32(0x90, s.ethernetRxDropped)
        .u8(0x9C, 0x00);
    // Video format status: 1080p 59.94 Hz HD-SDI at the input (near) or output (far).
    unsigned format = s.far ? 0xC0 : 0x10;
    p.u8(format, 0x40).u8(format + 1, 0xA0).u8(format + 2, 0x00);
    for (unsigned i = 0; i < 8; ++i)
        p.u8(0xA0 + i, s.dna[i]);
    p.le16(0xA8, fpgaTemperature(s.fpgaTempC)).le16(0xAA, fpgaSupply(1.0)).le16(0xAC, fpgaSupply(1.8))
        .le16(0xAE, fpgaSupply(1.0));
    return p.page();
}

// FPGA1: control and microcontroller.
Page mainBoardControl(const MainBoardSeed& s)
{
    PageBuilder p;
    p.u8(0x40, s.microFirmware)
        .le16(0x43, railCount(s.rail1V0))
        .le16(0x45, railCount(s.rail1V2))
        .le16(0x47, railCount(s.rail2V5))
        .le16(0x49, inputCount(s.rail12V))
        .le16(0x51, railCount(s.rail3V3));
    return p.page();
}

// Ethernet PHY (read and write copies): powered, link up, 1000BASE-T full duplex.
Page ethernetPhy(const MainBoardSeed& s)
{
    PageBuilder p;
    p.u8(0, 0x40).u8(1, 0x00).u8(2, 0x04).u8(62, s.far ? 0x48 : 0x4C); // near is master
    return p.page();
}

// Rails and FPGA monitor values shared by the card seeds.
void cardRails(PageBuilder& p, bool hasFpgaMonitor, unsigned rail3V3Register, double temperatureC)
{
    p.le16(0xA3, railCount(1.0)).le16(0xA5, railCount(1.2)).le16(0xA7, railCount(1.8)).le16(0xA9, inputCount(12.0));
    if (rail3V3Register)
        p.le16(rail3V3Register, railCount(3.3));
    if (hasFpgaMonitor)
        p.le16(0x7A, fpgaTemperature(temperatureC)).le16(0x7C, fpgaSupply(1.0)).le16(0x7E, fpgaSupply(1.8))
            .le16(0x80, fpgaSupply(1.0));
}

Page npStatus(bool far)
{
    PageBuilder p;
    // Register 0x09 bit 0: the card's role (set = remote), as the stack view reads it.
    // 0x06: expansion link 1 ready, no fault (active low). 0x03, the LED
    // headers (active low): expansion 1 link, CU1 link and activity lit;
    // expansion 2 (single mode) and CU2 (no cable) dark; no fault.
    p.u8(0x01, 0x16).u8(0x02, 0xB3).u8(0x03, 0xEC).u8(0x05, 0x10).u8(0x06, far ? 0x18 : 0x08).u8(0x09, far ? 0x01 : 0x00)
        .u8(0xA0, 0xA2).le32(0x14, 0);
    // Copper port 1 linked at 1000BASE-T full duplex (the PHY copies of
    // hardware revision 5 or 6), the near card master; both ports advertise
    // every speed and duplex, master/slave chosen automatically.
    p.u8(0x64, 0x04).u8(0x70, 0x1C).u8(0x6B, far ? 0x00 : 0x40);
    for (unsigned base : {0x66u, 0x94u})
        p.u8(base, 0xE0).u8(base + 1, 0x01).u8(base + 3, 0x02);
    cardRails(p, true, 0xB1, 51.0);
    p.text(0xC0, 16, far ? "NP2104-0222" : "NP2104-0221").text(0xD0, 16, "20210405").text(0xE0, 16, "372-1016-01")
        .text(0xF0, 16, "372-0160-02");
    return p.page();
}

Page wtlStatus(bool far)
{
    PageBuilder p;
    // Register 0x09 bit 0: the card's role (set = remote).
    // 0x09, the card configuration: video 1 enabled (the near card's an
    // input, the far card's an output), video 2 disabled. 0x06: video 1
    // present, video 2 not (active low), expansion link ready, no fault.
    // Serial channels 1 (RS-232) and 2 (RS-422, terminated) active (0x07),
    // 3 and 4 (RS-485, fixed 2 us delay) idle. 0x03, the LED headers (option A, active low): video 1
    // present, channels 1 and 2, expansion link lit; the rest dark.
    p.u8(0x01, 0x17).u8(0x02, 0xA4).u8(0x03, 0xB2).u8(0x05, 0x30).u8(0x06, far ? 0x1A : 0x0A)
        .u8(0x09, far ? 0x03 : 0x06).u8(0x07, 0x33).u8(0x84, 0x01).u8(0x87, 0x06).u8(0x8A, 0x20).u8(0x8D, 0x20)
        .u8(0xA0, 0xA2).le32(0x14, 0);
    cardRails(p, true, 0xB1, 48.0);
    p.text(0xC0, 16, far ? "WTL2104-0332" : "WTL2104-0331").text(0xD0, 16, "20210406").text(0xE0, 16, "372-1017-00")
        .text(0xF0, 16, "372-0170-01");
    return p.page();
}

Page tlStatus(bool far)
{
    PageBuilder p;
    // Revision 5 (below 6): the 3.3 V rail is register 0xA5 with its own scale.
    // Serial channels 1 (RS-232) and 2 (RS-485, terminated) configured and
    // active, 3 to 6 disabled and idle (activity active low in 0x06 and
    // 0x07; 0x06 also: expansion link ready, no fault). The far card's
    // page holds its channels 4 above. 0x03, the LED headers (option A,
    // active low): channels 1 and 2 and the expansion link lit, the rest
    // dark, no fault.
    p.u8(0x01, 0x18).u8(0x02, 0xA3).u8(0x03, 0xBC).u8(0x05, 0x30).u8(0x06, 0xBC).u8(0x07, 0x3C)
        .u8(0x09, far ? 0x00 : 0x01).u8(0xA0, 0xA1).u8(0xB8, 0x00);
    const unsigned copy = far ? 4 : 0;
    p.u8(0x10 + copy, 0x40).u8(0x18 + copy, 0x47);
    cardRails(p, false, 0, 0);
    p.le16(0xA5, roundCount(3.3 / 0.012196984));
    p.text(0x30, 16, far ? "TL2104-0442" : "TL2104-0441").text(0x40, 16, "20210407").text(0x50, 16, "372-1018-00")
        .text(0x60, 16, "372-0180-03");
    return p.page();
}

Page cardStatus(CardKind kind, bool far)
{
    switch (kind) {
    case CardKind::Np: return npStatus(far);
    case CardKind::Wtl: return wtlStatus(far);
    case CardKind::Tl: return tlStatus(far);
    case CardKind::Vacant: break;
    }
    // The board answers for every stack position; a vacant one reads as zeros
    // (no card identity), which the stack view shows as no card.
    return Page{};
}

void addMainBoard(Profile& profile, std::uint8_t base, const MainBoardSeed& s)
{
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x00)}, mainBoardSettings(s));
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x01)}, mainBoardIdentity(s));
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x02)}, mainBoardStatus(s));
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x03)}, mainBoardControl(s));
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x04)}, ethernetPhy(s));
    profile.setPage({0, static_cast<std::uint8_t>(base + 0x05)}, ethernetPhy(s));
}

void addStack(Profile& profile, std::uint8_t offset, const StackSeed& stack, bool far)
{
    for (unsigned k = 0; k < 4; ++k) {
        auto ls = static_cast<std::uint8_t>(0x46 + k + offset);
        profile.setPage({0, ls}, cardStatus(stack.ls[k], far));
        auto ms = static_cast<std::uint8_t>(0x4A + 2 * k + offset);
        profile.setPage({0, ms}, cardStatus(stack.ms[k], far));
        // The settings page of the position follows its status page.
        profile.setPage({0, static_cast<std::uint8_t>(ms + 1)}, Page{});
    }
}

Profile kmx()
{
    Profile p(Board::Kmx);
    // The far board's pages sit 0x20 above the near board's.
    p.setPage({0, 0x38}, opticsA0(kKmxNearOptics));
    p.setPage({0, 0x39}, opticsA2(kKmxNearOptics));
    p.setPage({0, 0x58}, opticsA0(kKmxFarOptics));
    p.setPage({0, 0x59}, opticsA2(kKmxFarOptics));
    addMainBoard(p, 0x40, kKmxNear);
    addMainBoard(p, 0x60, kKmxFar);
    addStack(p, 0x00, kKmxStack, false);
    addStack(p, 0x20, kKmxStack, true);
    p.pages()[{0, 0x40}][0x02] = kKmxDefaultGenerator[0];
    p.pages()[{0, 0x40}][0x03] = kKmxDefaultGenerator[1];
    for (const Counter& c : kKmxCounters)
        p.setCounter(c);
    p.setWord('z', {}); // not a media converter: no data
    p.setWord('i', {}); // answers the fall-back connection probe
    return p;
}

Profile wqn2()
{
    Profile p(Board::Wqn2);
    // Status "i": switches and mux address, diagnostics, lamps, headers, video
    // directions (channel 1 input: console), MSA mode with EEPROM write protect.
    p.setWord('i', {0x77, 0x00, 0x02, 0x15, 0x01, 0x02, 0x00});
    // Status "t": firmware revision, reset cause (power-up), temperature,
    // reference and input voltage counts (little-endian).
    const unsigned temperatureCount = roundCount((0.7012 - (35.0 - 25.0) * 0.001769) / 0.003125); // 35 C
    const unsigned vref = railCount(3.3);
    const unsigned input = roundCount(12.0 * (750.0 / 5450.0) / (3.3 / 1023.0));
    p.setWord('t', {0x21, 0x82, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(temperatureCount & 0xFF),
                    static_cast<std::uint8_t>(temperatureCount >> 8), static_cast<std::uint8_t>(vref & 0xFF),
                    static_cast<std::uint8_t>(vref >> 8), static_cast<std::uint8_t>(input & 0xFF),
                    static_cast<std::uint8_t>(input >> 8), 0x00});
    p.setWord('z', {});

    PageBuilder identity;
    identity.text(0, 16, "WQN2105-0031").text(16, 16, "20210503").text(32, 16, "372-1030-02").text(48, 16, "372-0300-01");
    p.setPage({kWqn2IdentitySegment, 0x57}, identity.page());
    p.setPage({kWqn2OpticsSegment, 0x50}, opticsA0(kWqn2Channel1));
    p.setPage({kWqn2OpticsSegment, 0x51}, opticsA2(kWqn2Channel1));
    p.setPage({kWqn2OpticsSegment, 0x58}, opticsA0(kWqn2Channel2));
    p.setPage({kWqn2OpticsSegment, 0x59}, opticsA2(kWqn2Channel2));
    return p;
}

Profile mcx()
{
    Profile p(Board::Mcx);
    Bytes i(63, 0);
    i[0] = 42;                                       // core temperature, C
    unsigned rx = roundCount(500 * std::pow(10.0, -3.0 / 10)); // -3 dBm
    unsigned tx = roundCount(500 * std::pow(10.0, 2.0 / 10));  // +2 dBm
    i[1] = static_cast<std::uint8_t>(rx >> 8);
    i[2] = static_cast<std::uint8_t>(rx & 0xFF);
    i[3] = static_cast<std::uint8_t>(tx >> 8);
    i[4] = static_cast<std::uint8_t>(tx & 0xFF);
    i[5] = 0x00;
    i[6] = 20;   // gain, dB
    i[7] = 0x45; // pump current 45.20 mA (decimal digits)
    i[8] = 0x20;
    i[9] = 0x03; // rail 3.25 V (decimal digits)
    i[10] = 0x25;
    auto text = [&](std::size_t at, const char* s) {
        for (std::size_t k = 0; k < 16; ++k)
            i[at + k] = k < std::strlen(s) ? static_cast<std::uint8_t>(s[k]) : 0x00;
    };
    text(13, "VAREN*");
    text(29, "372-MCX-01*");
    text(45, "MCX2105-0007*");
    i[61] = 0x12; // application firmware
    p.setWord('i', i);
    p.setWord('z', {0x4D, 0x43, 0x58, 0x01}); // "MCX", version 1: only a media converter answers with data
    return p;
}

Profile pbu()
{
    Profile p(Board::Pbu);
    addMainBoard(p, 0x40, kPbuLocal);
    addMainBoard(p, 0x60, kPbuRemote);
    p.pages()[{0, 0x42}][0x14] = kPbuProbeByte;
    p.pages()[{0, 0x62}][0x14] = kPbuProbeByte;
    p.setCounter({{0, 0x42}, 0x80, 4, 1, std::chrono::milliseconds(5000), false});
    p.setWord('i', {});
    return p;
}

} // namespace

Profile DefaultProfile::build(Board board)
{
    switch (board) {
    case Board::Kmx: return kmx();
    case Board::Wqn2: return wqn2();
    case Board::Mcx: return mcx();
    case Board::Pbu: return pbu();
    }
    return Profile(board);
}

} // namespace modsim
