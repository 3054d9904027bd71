/*
 * Walks a JSON text once, without reading its values, and stops at the first bracket or comma that
 * takes it past a limit. A stack holds one Level per open bracket, and a running total holds the
 * elements of the arrays on that stack: it rises at a first element or a comma and falls when an
 * array closes.
 */
#include "jsonshape.h"

#include <vector>

namespace varencli {

std::string JsonShape::check(const std::string& text)
{
    struct Level {
        bool array = false;
        std::size_t elements = 0; // so far; an array's count the element under way
        bool empty = true;        // nothing but blanks since it opened
    };
    std::vector<Level> open;
    // For [[1,2],[3]] this reaches 3 inside the first inner array, falls to 1 as that closes,
    // reaches 3 again inside the second and ends at 0.
    std::size_t openElements = 0; // the elements of the arrays open here
    std::size_t line = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // A comma only separates elements, so the first one is counted here, at the first
        // character after the bracket that is not blank; [] stays at 0.
        if (!open.empty() && open.back().array && open.back().empty && c != ']') {
            open.back().elements = 1; // the first element
            ++openElements;
        }
        if (!open.empty())
            open.back().empty = false;
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Tested before the push: 64 open levels pass and the 65th bracket is refused.
            if (open.size() == MaxDepth)
                return "line " + std::to_string(line) + ": nested more than " + std::to_string(MaxDepth) +
                       " deep, which no snapshot or stack configuration is";
            open.push_back({c == '[', 0, true});
            break;
        case ']':
        case '}':
            if (open.empty())
                break; // not JSON: the parser says so
            if (open.back().array)
                openElements -= open.back().elements;
            open.pop_back();
            break;
        case ',':
            if (!open.empty() && open.back().array) {
                ++open.back().elements;
                if (++openElements > MaxOpenElements)
                    return "line " + std::to_string(line) + ": more than " + std::to_string(MaxOpenElements) +
                           " array elements (counting those of the arrays around them), which no snapshot or stack "
                           "configuration has";
            }
            break;
        default:
            break;
        }
    }
    return {};
}

} // namespace varencli
