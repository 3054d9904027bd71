/*
 * Copies a text byte by byte into a new string and puts visible escapes in place of control
 * characters, doubling the backslash so that an escape cannot be mistaken for the text's own
 * characters.
 */
#include "escapedtext.h"

namespace varencli {

std::string EscapedText::of(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    const auto hex = [](std::string& out, unsigned char c) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            hex(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            out += "\\u00";
            // ++i consumes the second byte too: C2 9B gives u009b, while C2 A9 fails the mask
            // above (A9 & E0 is A0) and is copied as it is.
            hex(out, static_cast<unsigned char>(text[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace varencli
