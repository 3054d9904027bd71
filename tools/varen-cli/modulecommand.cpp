/*
 * Builds the console's command lines, each ended by CR LF, and reads hexadecimal fields. It keeps
 * no state, and data lines are left to Processor::ReplyGrammar.
 */
#include "modulecommand.h"

#include "processor/replygrammar.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <charconv>
#include <string_view>

namespace varencli {

namespace {

// 1 to maxDigits hex digits and nothing else.
std::optional<unsigned> hexDigits(std::string_view digits, unsigned maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    // Refuses a partial parse such as "1G", which stops before the end, and a value too large for
    // unsigned.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<unsigned> ModuleCommand::parseHex(const std::string& text, unsigned maxDigits, unsigned low,
                                                unsigned high)
{
    std::string_view digits = text;
    // The prefix does not count towards maxDigits: "0x1F" with two digits allowed gives 31, while
    // "0x" alone leaves nothing and is refused.
    if (boost::algorithm::istarts_with(digits, "0x"))
        digits.remove_prefix(2);
    const auto value = hexDigits(digits, maxDigits);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

std::string ModuleCommand::read(unsigned page, unsigned reg, unsigned count)
{
    return (boost::format("v %02X %02X %04X\r\n") % page % reg % count).str();
}

std::string ModuleCommand::singleWrite(unsigned page, unsigned reg, unsigned value)
{
    // The value precedes the register on the line, unlike in the parameters: page 1, register
    // 0x10, value 0xFF gives "w 01 01 FF 10".
    return (boost::format("w %02X 01 %02X %02X\r\n") % page % value % reg).str();
}

std::string ModuleCommand::blockWrite(unsigned page, unsigned reg, const std::vector<std::uint8_t>& values)
{
    std::string bytes;
    for (std::uint8_t b : values) {
        if (!bytes.empty())
            bytes += ',';
        // Widened because format would print a std::uint8_t as a character.
        bytes += (boost::format("%02X") % unsigned(b)).str();
    }
    // The count is hexadecimal too: 16 values are announced as 10.
    return (boost::format("x %02X %02X %02X %s.\r\n") % page % values.size() % reg % bytes).str();
}

std::optional<std::vector<std::uint8_t>> ModuleCommand::parseDataLine(const std::string& line)
{
    return Processor::ReplyGrammar::dataBytes(line);
}

} // namespace varencli
