#pragma once

// A register range as i2cdump shows a chip: a header row of the low digit
// 0..f, one row per 16 registers headed by the row's first register, the
// bytes in hex (blank outside the range) and an ASCII column ('.' for 00
// and FF, '?' for other bytes that do not print).

#include <cstdint>
#include <string>
#include <vector>

namespace varencli {

class HexGrid {
public:
    static std::string format(unsigned firstRegister, const std::vector<std::uint8_t>& bytes);
};

} // namespace varencli
