#include "writehandlers.h"

#include <initializer_list>
#include <vector>

namespace modsim {

namespace {

struct Field {
    std::uint8_t reg;
    unsigned width;
};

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

// Register 0x07 resets the near side's statistics, 0x87 the far side's
// (far pages sit 0x20 above the near ones); bit 0 set starts the reset. The
// register keeps the written value, so the pulse 00, 01, 00 reads back.
WriteHandler statisticsReset(std::uint8_t nearStatisticsPage, bool mainBoard)
{
    return [nearStatisticsPage, mainBoard](RegisterBank& bank, PageKey key, std::uint8_t reg, std::uint8_t value) {
        if ((reg == 0x07 || reg == 0x87) && (value & 0x01)) {
            PageKey target{key.segment, static_cast<std::uint8_t>(nearStatisticsPage + (reg == 0x87 ? 0x20 : 0))};
            if (mainBoard)
                clearMainBoardStatistics(bank, target);
            else
                clearCardStatistics(bank, target);
        }
        return WriteAction::Store;
    };
}

struct Entry {
    Board board;
    std::uint8_t page;
    WriteHandler handler;
};

std::vector<Entry> table()
{
    std::vector<Entry> entries{
        // 372-KMX: FPGA1 of the near board resets the main board statistics.
        {Board::Kmx, 0x43, statisticsReset(0x42, true)},
    };
    // 372-KMX: the settings page of each medium-speed position (MS1 to MS4)
    // resets the statistics of the card on its status page just below.
    for (std::uint8_t settings : {0x4B, 0x4D, 0x4F, 0x51})
        entries.push_back({Board::Kmx, settings, statisticsReset(static_cast<std::uint8_t>(settings - 1), false)});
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
