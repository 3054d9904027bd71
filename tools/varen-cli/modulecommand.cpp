#include "modulecommand.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <cctype>
#include <sstream>

namespace varencli {

std::optional<unsigned> ModuleCommand::parseHex(const std::string& text, unsigned maxDigits, unsigned low,
                                                unsigned high)
{
    std::string digits = text;
    if (boost::algorithm::istarts_with(digits, "0x"))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(std::stoul(std::string(1, c), nullptr, 16));
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::string ModuleCommand::read(unsigned page, unsigned reg, unsigned count)
{
    return (boost::format("v %02X %02X %04X\r\n") % page % reg % count).str();
}

std::string ModuleCommand::singleWrite(unsigned page, unsigned reg, unsigned value)
{
    return (boost::format("w %02X 01 %02X %02X\r\n") % page % value % reg).str();
}

std::string ModuleCommand::blockWrite(unsigned page, unsigned reg, const std::vector<std::uint8_t>& values)
{
    std::string bytes;
    for (std::uint8_t b : values) {
        if (!bytes.empty())
            bytes += ',';
        bytes += (boost::format("%02X") % unsigned(b)).str();
    }
    return (boost::format("x %02X %02X %02X %s.\r\n") % page % values.size() % reg % bytes).str();
}

std::optional<std::vector<std::uint8_t>> ModuleCommand::parseDataLine(const std::string& line)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        const auto value = parseHex(field, 2, 0, 0xFF);
        if (!value || boost::algorithm::istarts_with(field, "0x"))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

} // namespace varencli
