#pragma once

// A bounded look at a JSON text's shape before any parser sees it. The
// script engine's JSON.parse keeps the elements of every array it is inside
// on its own stack (about 4 MiB): past some 550,000 of them, counted over
// the arrays open at one point, it overflows and the program dies. Deeper
// nesting, which it refuses itself after a few thousand levels, would also
// recurse through the program's other parsers. The pages' files have a few
// levels and a few hundred elements an array (a snapshot: memory spaces,
// 128 pages, 256 registers), so the limits below refuse only what no
// snapshot or stack configuration is. Strings are skipped as JSON reads
// them; what is not JSON at all is left to the parser, which says so.

#include <cstddef>
#include <string>

namespace varencli {

class JsonShape {
public:
    static constexpr std::size_t MaxDepth = 64;
    static constexpr std::size_t MaxOpenElements = 131072;

    // Empty when the text is within the limits; otherwise where and which
    // ("line 3: arrays nested more than 64 deep").
    static std::string check(const std::string& text);
};

} // namespace varencli
