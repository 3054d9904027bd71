#pragma once

// Where a register page sits: bus segment and page (I2C) address.

#include <array>
#include <cstdint>
#include <string>

namespace modsim {

using Page = std::array<std::uint8_t, 256>;

struct PageKey {
    // Bus segment: 0 on boards without a bus multiplexer; on the 372-WQN2 the
    // byte last written to the multiplexer with "u 77,CC.".
    std::uint16_t segment = 0;
    std::uint8_t page = 0;

    friend bool operator<(PageKey a, PageKey b)
    {
        return a.segment != b.segment ? a.segment < b.segment : a.page < b.page;
    }
    friend bool operator==(PageKey a, PageKey b) { return a.segment == b.segment && a.page == b.page; }
};

// "42" or, on a segment other than 0, "02:50".
std::string describe(PageKey key);

} // namespace modsim
