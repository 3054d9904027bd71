// The module's hex fields and data lines as the commands read them.

#include "modulecommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using varencli::ModuleCommand;

// Runs tables of text through the two parsers, where an empty optional stands for refused input.
// In a hex field the 0x or 0X prefix does not count towards maxDigits, so 0x7F fits in two digits;
// a bare prefix, a sign or a trailing blank is refused, and so is 80 when the upper bound is 7F.
TEST(ModuleCommandTest, ParsesHexFields)
{
    const struct {
        const char* text;
        unsigned maxDigits, low, high;
        std::optional<unsigned> value;
    } cases[] = {
        {"7f", 2, 0, 0x7F, 0x7F},    {"0x7F", 2, 0, 0x7F, 0x7F}, {"0X0a", 2, 0, 0xFF, 0x0A},
        {"80", 2, 0, 0x7F, {}},      {"100", 2, 0, 0xFF, {}},    {"", 2, 0, 0xFF, {}},
        {"0x", 2, 0, 0xFF, {}},      {"g1", 2, 0, 0xFF, {}},     {"-1", 2, 0, 0xFF, {}},
        {"+1", 2, 0, 0xFF, {}},      {"1 ", 2, 0, 0xFF, {}},     {"ffff", 4, 1, 0xFFFF, 0xFFFF},
        {"0", 4, 1, 0xFFFF, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleCommand::parseHex(c.text, c.maxDigits, c.low, c.high), c.value) << '"' << c.text << '"';
}

TEST(ModuleCommandTest, ParsesDataLines)
{
    using Bytes = std::vector<std::uint8_t>;
    // A blank line is valid and gives zero bytes, which differs from nullopt; one bad token, such
    // as the lone digit 1, rejects the whole line.
    const struct {
        const char* line;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"00 7F ff ", Bytes{0x00, 0x7F, 0xFF}},
        {"00,7F;ff", Bytes{0x00, 0x7F, 0xFF}},
        {"  0A\t0b  ", Bytes{0x0A, 0x0B}},
        {"", Bytes{}},
        {"   ", Bytes{}},
        {"00 7F ff 1", std::nullopt},
        {"00 100", std::nullopt},
        {"00 0x1", std::nullopt},
        {"00 zz", std::nullopt},
        {"COMMAND FAILED", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleCommand::parseDataLine(c.line), c.bytes) << '"' << c.line << '"';
}
