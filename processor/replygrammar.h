#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Processor {

// How a framed reply's text is read, the same for every program that reads
// replies (the window's module objects and command console, varen-cli and
// its exporter); the page runtime reads its data the same way. Pure
// functions, any thread.
class ReplyGrammar {
public:
    // The bytes of a data line: each byte two hex digits (either case)
    // followed by one separator character (anything but a hex digit: a
    // blank, a comma, a tab...), the last one's separator optional. Blanks
    // before the first byte and after the last separator are ignored; an
    // empty or blank line has no bytes. Nothing when the line is not such a
    // list (text, a one-digit byte, two separators in a row).
    static std::optional<std::vector<std::uint8_t>> dataBytes(std::string_view line);

    // Whether a reply whose echo line is `echo` answers `command` (both with
    // or without their line ends): the echo ends with the command, after
    // whatever came before it on its line (a prompt left over, line noise).
    // A reply without an echo answers any command.
    static bool answers(std::string_view echo, std::string_view command);
};

} // namespace Processor
