#pragma once

#include <cstdint>

namespace tdi {

// Device ids are 16 bits; message types, ids and sizes travel as 32 bits.
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;

} // namespace tdi
