/*
 * Converts between bytes and hexadecimal text. byteText cuts its input at white space and has
 * field check each token, while dataLine builds its text from byte; bad input comes back as
 * nullopt, not as an exception.
 */
#include "hex.h"

#include <cctype>
#include <charconv>

namespace modsim {

std::optional<unsigned> Hex::field(std::string_view text, std::size_t minDigits, std::size_t maxDigits)
{
    // The test for an empty text matters when minDigits is 0.
    if (text.size() < minDigits || text.size() > maxDigits || text.empty())
        return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars accepts no sign or prefix for base 16, so every character was a digit.
    return value;
}

std::string Hex::byte(std::uint8_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high half comes first: 0x3C gives digits[3] and digits[12], "3C".
    return {digits[value >> 4], digits[value & 0x0F]};
}

std::string Hex::dataLine(const Bytes& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (auto b : bytes) {
        out += byte(b);
        out += ' ';
    }
    return out;
}

// A text that is empty or all blanks gives an empty Bytes, not nullopt.
std::optional<Bytes> Hex::byteText(std::string_view text, std::string* error)
{
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast matters because isspace is undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        auto token = text.substr(i, j - i);
        auto value = field(token, 1, 2);
        if (!value) {
            if (error)
                *error = "'" + std::string(token) + "' (byte " + std::to_string(out.size()) +
                         ") is not a byte of one or two hex digits";
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(*value));
        i = j;
    }
    return out;
}

} // namespace modsim
