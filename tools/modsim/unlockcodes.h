#pragma once

// Unlock codes of the 372-KMX firmware: written to a lock register they let
// the following settings writes take effect; 0x00 locks again. The pages
// keep the same values under the same names in their constant tables
// (enumerations of the main board settings page and of each card).

#include <cstdint>

namespace modsim {

constexpr std::uint8_t KMX_UNLOCK_CODE = 0x6B; // main board: page 43, register 06
constexpr std::uint8_t TL_UNLOCK_CODE = 0x3C;  // TL card: register C5 of its status page
constexpr std::uint8_t NP_UNLOCK_CODE = 0x4E;  // NP card: register 06 of its settings page
constexpr std::uint8_t WTL_UNLOCK_CODE = 0x57; // WTL card: register 06 of its settings page

} // namespace modsim
