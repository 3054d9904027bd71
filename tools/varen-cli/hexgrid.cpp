/*
 * Builds the grid as one string, row by row from the 16-register boundary at or below the first
 * register, with blank cells outside the range so that the columns stay aligned.
 */
#include "hexgrid.h"

#include <boost/format.hpp>

namespace varencli {

std::string HexGrid::format(unsigned firstRegister, const std::vector<std::uint8_t>& bytes)
{
    std::string out = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
    if (bytes.empty())
        return out;
    const unsigned end = firstRegister + static_cast<unsigned>(bytes.size());
    // In hex, three bytes from register 12 give end 15 and one row starting at 10: two blank
    // cells, bytes[0] to bytes[2], then eleven blank cells.
    for (unsigned row = firstRegister & ~0x0Fu; row < end; row += 16) {
        std::string hex;
        std::string text;
        for (unsigned reg = row; reg < row + 16; ++reg) {
            if (reg < firstRegister || reg >= end) {
                hex += "   ";
                text += ' ';
                continue;
            }
            const unsigned b = bytes[reg - firstRegister];
            hex += (boost::format("%02x ") % b).str();
            text += (b == 0x00 || b == 0xFF) ? '.' : (b < 0x20 || b > 0x7E) ? '?' : static_cast<char>(b);
        }
        out += (boost::format("%02x: %s   %s\n") % row % hex % text).str();
    }
    return out;
}

} // namespace varencli
