#include "writehandlers.h"

#include "unlockcodes.h"

#include <initializer_list>
#include <vector>

namespace modsim {

namespace {

constexpr std::uint8_t kFarOffset = 0x20;

struct Field {
    std::uint8_t reg;
    unsigned width;
};

std::uint8_t peek(const RegisterBank& bank, PageKey key, std::uint8_t reg)
{
    const Page* p = bank.page(key);
    return p ? (*p)[reg] : 0;
}

PageKey offsetKey(PageKey key, int offset)
{
    return {key.segment, static_cast<std::uint8_t>(key.page + offset)};
}

void copy(RegisterBank& bank, PageKey from, std::uint8_t fromReg, PageKey to, std::uint8_t toReg, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        bank.poke(to, static_cast<std::uint8_t>(toReg + i), peek(bank, from, static_cast<std::uint8_t>(fromReg + i)));
}

void setBits(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t mask, bool on)
{
    std::uint8_t v = peek(bank, key, reg);
    bank.poke(key, reg, static_cast<std::uint8_t>(on ? (v | mask) : (v & ~mask)));
}

// The bits that a write turns on (a trigger acts on 0 → 1).
std::uint8_t risingBits(const RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    return static_cast<std::uint8_t>(value & ~peek(bank, key, reg));
}

void clear(RegisterBank& bank, PageKey key, std::initializer_list<Field> fields)
{
    for (const Field& f : fields)
        for (unsigned i = 0; i < f.width; ++i)
            bank.poke(key, static_cast<std::uint8_t>(f.reg + i), 0);
}

// Main board statistics (FPGA0): CRC error count bytes, link loss count, FOS
// error count, Ethernet dropped counts.
void clearMainBoardStatistics(RegisterBank& bank, PageKey fpga0)
{
    clear(bank, fpga0, {{0x13, 1}, {0x5F, 1}, {0x63, 1}, {0x67, 1}, {0x28, 4}, {0x64, 2}, {0x80, 4}, {0x90, 4}});
}

// Medium-speed card statistics (its status page): link loss counts.
void clearCardStatistics(RegisterBank& bank, PageKey status)
{
    clear(bank, status, {{0x14, 4}, {0xBD, 3}, {0x82, 1}});
}

// Register 0x07 resets the near side's statistics, 0x87 the far side's;
// bit 0 set starts the reset. The register keeps the written value, so the
// pulse 00, 01, 00 reads back. Returns whether `reg` was a reset register.
bool statisticsReset(RegisterBank& bank, PageKey target, std::uint8_t reg, std::uint8_t value, bool mainBoard)
{
    if (reg != 0x07 && reg != 0x87)
        return false;
    if (value & 0x01) {
        PageKey side = reg == 0x87 ? offsetKey(target, kFarOffset) : target;
        if (mainBoard)
            clearMainBoardStatistics(bank, side);
        else
            clearCardStatistics(bank, side);
    }
    return true;
}

// ---- Main board -------------------------------------------------------------------------------------------

constexpr std::uint8_t kFpga0 = 0x42;
constexpr std::uint8_t kFpga1 = 0x43;
constexpr std::uint8_t kNearSettings = 0x40;
constexpr std::uint8_t kFarSettings = 0x60;
constexpr std::uint8_t kMainLock = 0x06;
constexpr std::uint8_t kFarStaging = 0x82;
constexpr std::uint8_t kFarTrigger = 0x83;
// Near FPGA revisions from this one on guard the settings memory with the lock.
constexpr std::uint8_t kLockFpgaRevision = 0xA5;

bool mainBoardUnlocked(const RegisterBank& bank, std::uint16_t segment)
{
    if (peek(bank, {segment, kFpga0}, 0x02) < kLockFpgaRevision)
        return true;
    return peek(bank, {segment, kFpga1}, kMainLock) == KMX_UNLOCK_CODE;
}

// FPGA1 of the near board: statistics resets, the lock register, and the
// far board's configuration byte, staged at 0x82 and copied to the far
// board's settings memory when 0x83 bit 0 goes from 0 to 1 while unlocked.
WriteAction mainBoardControl(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    if (statisticsReset(bank, {key.segment, kFpga0}, reg, value, true))
        return WriteAction::Store;
    if (reg == kFarTrigger && (risingBits(bank, key, reg, value) & 0x01) && mainBoardUnlocked(bank, key.segment))
        bank.poke({key.segment, kFarSettings}, 0x01, peek(bank, key, kFarStaging));
    return WriteAction::Store;
}

// The near board's settings memory takes writes only while unlocked; a write
// while locked is acknowledged and has no effect.
WriteAction mainBoardSettings(RegisterBank& bank, PageKey key, std::uint8_t, std::uint8_t)
{
    return mainBoardUnlocked(bank, key.segment) ? WriteAction::Store : WriteAction::Consumed;
}

// ---- Expansion cards ----------------------------------------------------------------------------------------

constexpr std::uint8_t kTlIdentity = 0x18;
constexpr std::uint8_t kNpIdentity = 0x16;
constexpr std::uint8_t kWtlIdentity = 0x17;

// A card's page: writes other than to its lock register take effect only
// while the lock register holds the card's unlock code.
bool cardUnlocked(const RegisterBank& bank, PageKey key, std::uint8_t lockRegister, std::uint8_t code)
{
    return peek(bank, key, lockRegister) == code;
}

// Status-page register of TL channel n (the far card's copy 4 above).
std::uint8_t tlChannelRegister(unsigned n, unsigned offset)
{
    return static_cast<std::uint8_t>(0x10 + 8 * (n - 1) + offset + (n >= 4 ? 0x5A : 0));
}

// TL (its status page S): lock 0xC5; card mode 0xC1 taken on 0xC0; LED
// option 0xF8 taken on bit 6 of 0xC6; serial channels staged four bytes
// each at 0xC8 + 8 × (n − 1) (+4 far) and taken on the 16-bit trigger 0xC6
// (near channel n bit n − 1, far channel n bit n + 7).
WriteAction tlCard(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    if (peek(bank, key, 0x01) != kTlIdentity)
        return WriteAction::Store;
    if (reg == 0xC5)
        return WriteAction::Store;
    if (!cardUnlocked(bank, key, 0xC5, TL_UNLOCK_CODE))
        return WriteAction::Consumed;
    PageKey far = offsetKey(key, kFarOffset);
    std::uint8_t rising = risingBits(bank, key, reg, value);
    if (reg == 0xC0 && (rising & 0x01)) {
        std::uint8_t mode = peek(bank, key, 0xC1);
        if (mode == 0xFE) {
            setBits(bank, key, 0x09, 0x01, false);
        } else if (mode == 0x01) {
            setBits(bank, key, 0x09, 0x01, true);
            setBits(bank, far, 0x09, 0x01, false);
        }
    } else if (reg == 0xC6) {
        if (rising & 0x40)
            setBits(bank, key, 0xB8, 0x01, (peek(bank, key, 0xF8) & 0x01) != 0);
        for (unsigned n = 1; n <= 6; ++n)
            if (rising & (1u << (n - 1)))
                copy(bank, key, static_cast<std::uint8_t>(0xC8 + 8 * (n - 1)), key, tlChannelRegister(n, 0), 4);
    } else if (reg == 0xC7) {
        for (unsigned n = 1; n <= 6; ++n)
            if (rising & (1u << (n - 1)))
                copy(bank, key, static_cast<std::uint8_t>(0xCC + 8 * (n - 1)), far, tlChannelRegister(n, 4), 4);
    }
    return WriteAction::Store;
}

// NP (its settings page S + 1): lock 0x06; card configuration 0x02 (near)
// or 0x08 (far) taken on bit 0 of 0x05 or 0x0B; copper ports staged at 0x10
// (near) or 0x20 (far), +3 for port 2, taken on 0x0E or 0x0F.
void npTakeConfiguration(RegisterBank& bank, PageKey status, std::uint8_t config)
{
    bool remote = (config & 0x01) != 0;
    setBits(bank, status, 0x06, 0x10, remote);
    setBits(bank, status, 0x09, 0x01, remote);
    setBits(bank, status, 0x09, 0x10, (config & 0x10) != 0);
}

void npTakePort(RegisterBank& bank, PageKey status, unsigned port, std::uint8_t bits, std::uint8_t negotiation)
{
    bool second = port == 2;
    auto adv4Low = static_cast<std::uint8_t>(second ? 0x94 : 0x66);
    auto adv4High = static_cast<std::uint8_t>(second ? 0x95 : 0x67);
    auto adv9High = static_cast<std::uint8_t>(second ? 0x97 : 0x69);
    auto config = static_cast<std::uint8_t>(second ? 0x88 : 0x85);
    setBits(bank, status, adv4Low, 0x40, !(bits & 0x01));  // full 10
    setBits(bank, status, adv4High, 0x01, !(bits & 0x02)); // full 100
    setBits(bank, status, adv9High, 0x02, !(bits & 0x04)); // full 1000
    setBits(bank, status, adv4Low, 0x20, !(bits & 0x20));  // half 10
    setBits(bank, status, adv4Low, 0x80, !(bits & 0x40));  // half 100
    setBits(bank, status, adv9High, 0x08, (bits & 0x08) != 0); // master preferred
    setBits(bank, status, adv9High, 0x10, (bits & 0x10) != 0); // manual master/slave
    setBits(bank, status, config, 0x02, (negotiation & 0x02) != 0);
    setBits(bank, status, config, 0xC0, (negotiation & 0xC0) == 0xC0);
}

WriteAction npCard(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    PageKey nearStatus = offsetKey(key, -1);
    PageKey farStatus = offsetKey(nearStatus, kFarOffset);
    std::uint8_t rising = risingBits(bank, key, reg, value);
    if ((reg == 0x05 || reg == 0x0B) && (rising & 0x01)) {
        bool far = reg == 0x0B;
        npTakeConfiguration(bank, far ? farStatus : nearStatus, peek(bank, key, far ? 0x08 : 0x02));
    } else if (reg == 0x0E || reg == 0x0F) {
        bool far = reg == 0x0F;
        for (unsigned port = 1; port <= 2; ++port) {
            if (!(rising & (1u << (port - 1))))
                continue;
            auto staged = static_cast<std::uint8_t>((far ? 0x20 : 0x10) + 3 * (port - 1));
            npTakePort(bank, far ? farStatus : nearStatus, port, peek(bank, key, staged),
                       peek(bank, key, static_cast<std::uint8_t>(staged + 1)));
        }
    }
    return WriteAction::Store;
}

// WTL (its settings page S + 1): lock 0x06; card configuration three bytes
// at 0x02 (near) or 0x08 (far) taken on 0x05 or 0x0B; serial channels three
// bytes each at 0x10 + 3 × (n − 1) (+0x10 far) taken on 0x0E or 0x0F.
WriteAction wtlCard(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    PageKey nearStatus = offsetKey(key, -1);
    PageKey farStatus = offsetKey(nearStatus, kFarOffset);
    std::uint8_t rising = risingBits(bank, key, reg, value);
    if ((reg == 0x05 || reg == 0x0B) && (rising & 0x01)) {
        bool far = reg == 0x0B;
        PageKey status = far ? farStatus : nearStatus;
        auto staged = static_cast<std::uint8_t>(far ? 0x08 : 0x02);
        std::uint8_t config = peek(bank, key, staged);
        setBits(bank, status, 0x06, 0x10, (config & 0x01) != 0);
        bank.poke(status, 0x09, config);
        bank.poke(status, 0x0B, peek(bank, key, static_cast<std::uint8_t>(staged + 2)));
    } else if (reg == 0x0E || reg == 0x0F) {
        bool far = reg == 0x0F;
        for (unsigned n = 1; n <= 4; ++n)
            if (rising & (1u << (n - 1)))
                copy(bank, key, static_cast<std::uint8_t>((far ? 0x20 : 0x10) + 3 * (n - 1)), far ? farStatus : nearStatus,
                     static_cast<std::uint8_t>(0x84 + 3 * (n - 1)), 3);
    }
    return WriteAction::Store;
}

// The settings page of a medium-speed position: the statistics resets of
// the card below, then the NP's or the WTL's lock and triggers, by the
// identity the card reports.
WriteAction mediumSpeedSettings(RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value)
{
    PageKey status = offsetKey(key, -1);
    if (statisticsReset(bank, status, reg, value, false))
        return WriteAction::Store;
    std::uint8_t identity = peek(bank, status, 0x01);
    if (identity != kNpIdentity && identity != kWtlIdentity)
        return WriteAction::Store;
    if (reg == 0x06)
        return WriteAction::Store;
    if (!cardUnlocked(bank, key, 0x06, identity == kNpIdentity ? NP_UNLOCK_CODE : WTL_UNLOCK_CODE))
        return WriteAction::Consumed;
    return identity == kNpIdentity ? npCard(bank, key, reg, value) : wtlCard(bank, key, reg, value);
}

struct Entry {
    Board board;
    std::uint8_t page;
    WriteHandler handler;
};

std::vector<Entry> table()
{
    std::vector<Entry> entries{
        {Board::Kmx, kFpga1, mainBoardControl},
        {Board::Kmx, kNearSettings, mainBoardSettings},
    };
    // Every position is answered by the near board: the low-speed status
    // pages take the TL's settings, the medium-speed settings pages (the
    // status page + 1) the NP's and the WTL's.
    for (std::uint8_t ls : {0x46, 0x47, 0x48, 0x49})
        entries.push_back({Board::Kmx, ls, tlCard});
    for (std::uint8_t settings : {0x4B, 0x4D, 0x4F, 0x51})
        entries.push_back({Board::Kmx, settings, mediumSpeedSettings});
    return entries;
}

} // namespace

void WriteHandlers::install(Board board, RegisterBank& bank)
{
    for (Entry& e : table()) {
        if (e.board != board)
            continue;
        for (PageKey key : bank.keys())
            if (key.page == e.page)
                bank.setWriteHandler(key, e.handler);
    }
}

} // namespace modsim
