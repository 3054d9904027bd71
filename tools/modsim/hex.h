#pragma once

// Hexadecimal fields and byte texts as the console writes and reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modsim {

using Bytes = std::vector<std::uint8_t>;

class Hex {
public:
    // A field of minDigits to maxDigits hexadecimal digits (either case) and
    // nothing else; nullopt otherwise.
    static std::optional<unsigned> field(std::string_view text, std::size_t minDigits, std::size_t maxDigits);
    // Two upper-case digits.
    static std::string byte(std::uint8_t value);
    // The data line of a reply: every byte as two upper-case digits and one blank.
    static std::string dataLine(const Bytes& bytes);
    // Blank-separated byte tokens of one or two digits ("00 1f A0"); nullopt
    // and a reason in *error when a token is not a byte.
    static std::optional<Bytes> byteText(std::string_view text, std::string* error = nullptr);
};

} // namespace modsim
