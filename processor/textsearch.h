#pragma once

#include <cstddef>
#include <string_view>

namespace Processor {

// Finds the first occurrence of a fixed text in a buffer that only grows at
// its end between calls. It remembers how far it has already looked, so
// feeding a reply one byte at a time costs no rescans of what came before.
// The needle must outlive the search (the processors use string literals).
class TextSearch {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    explicit TextSearch(std::string_view needle = {});

    // Index of the first occurrence of the needle in text, or npos. Between
    // two reset() calls, text must be the previous text with bytes appended.
    std::size_t find(std::string_view text);

    // Forgets everything looked at (the buffer was emptied or cut).
    void reset();

    std::string_view needle() const { return needle_; }

private:
    std::string_view needle_;
    std::size_t found_ = npos;
    std::size_t scanned_ = 0; // no occurrence starts before this index
};

} // namespace Processor
