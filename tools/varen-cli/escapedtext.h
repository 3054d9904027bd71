#pragma once

// Text that came from outside (a file, a configuration, a module) as a
// terminal or a log may show it: backslashes and control characters (C0,
// DEL, and C1 in UTF-8) escaped, so that none of them moves the cursor,
// sets the terminal's title, clears the screen or starts a line of its own.

#include <string>

namespace varencli {

class EscapedText {
public:
    // "\\", "\t", "\n", "\r" as such; other C0 and DEL as "\xhh"; C1 as "\u00hh".
    static std::string of(const std::string& text);
};

} // namespace varencli
