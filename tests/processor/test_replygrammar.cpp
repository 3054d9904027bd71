// How every program reads a framed reply: the bytes of its data line and
// whether its echo answers the command sent.

#include "processor/replygrammar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Processor::ReplyGrammar;

TEST(ReplyGrammar, SplitsADataLineIntoBytes)
{
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        std::string line;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"0A 1B FF ", Bytes{0x0A, 0x1B, 0xFF}},  // as the simulator sends it
        {"0A 1b ff", Bytes{0x0A, 0x1B, 0xFF}},   // either case; the last separator left out
        {"0A,1B,FF,", Bytes{0x0A, 0x1B, 0xFF}},  // any one separator character
        {"0A;1B\tFF.", Bytes{0x0A, 0x1B, 0xFF}}, // not even the same one
        {std::string("0A\0" "1B", 5), Bytes{0x0A, 0x1B}},
        {"  0A 1B  ", Bytes{0x0A, 0x1B}},        // blanks around the list
        {"", Bytes{}},
        {"   ", Bytes{}},
        {"0A1B", std::nullopt},                   // no separator
        {"0A  1B", std::nullopt},                 // two separators in a row
        {"0A,,1B", std::nullopt},
        {"0A 1", std::nullopt},                   // one digit
        {"0A 1B ,", std::nullopt},                // text after the list
        {",0A", std::nullopt},
        {"0x1", std::nullopt},
        {"MCX", std::nullopt},
        {"COMMAND FAILED", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyGrammar::dataBytes(c.line), c.bytes) << '"' << c.line << '"';
}

TEST(ReplyGrammar, TellsWhetherAnEchoAnswersTheCommand)
{
    const struct {
        const char* echo;
        const char* command;
        bool answers;
    } cases[] = {
        {"v 40 00 0001", "v 40 00 0001\r\n", true},
        {"v 40 00 0001 \r", "v 40 00 0001", true},
        {"Model372>v 40 00 0001", "v 40 00 0001\r\n", true}, // a prompt left before the echo
        {"\x1b#~noise v 40 00 0001", "v 40 00 0001\r\n", true}, // noise before it on its line
        {"", "v 40 00 0001\r\n", true},                       // no echo: nothing to tell it by
        {"v 39 00 0001", "v 40 00 0001\r\n", false},          // a late reply to another command
        {"v 40 00 0001 x", "v 40 00 0001\r\n", false},
        {"v 40 00 00010", "v 40 00 0001\r\n", false},
        {"v 40 00 0001", "\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyGrammar::answers(c.echo, c.command), c.answers) << '"' << c.echo << "\" for \"" << c.command << '"';
}
