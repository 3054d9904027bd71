#pragma once

// The command lines of the module's console that this program sends, and
// the hexadecimal fields they are made of (the module's own notation: upper
// case, two digits a byte, four for a read count).
//   read          v PP RR NNNN
//   single write  w PP 01 VV RR
//   block write   x PP NN RR B0,B1,...,Bk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varencli {

class ModuleCommand {
public:
    // The value of a hexadecimal field of 1 to maxDigits digits (an "0x"
    // prefix is allowed), within [low, high]; nothing otherwise.
    static std::optional<unsigned> parseHex(const std::string& text, unsigned maxDigits, unsigned low,
                                            unsigned high);

    static std::string read(unsigned page, unsigned reg, unsigned count);
    static std::string singleWrite(unsigned page, unsigned reg, unsigned value);
    static std::string blockWrite(unsigned page, unsigned reg, const std::vector<std::uint8_t>& values);

    // The bytes of a data line ("XX XX ...", as Processor::ReplyGrammar reads
    // it); nothing when it is not one.
    static std::optional<std::vector<std::uint8_t>> parseDataLine(const std::string& line);
};

} // namespace varencli
