/*
 * Resumes each search where the last one stopped, and repeats a found index until reset.
 */
#include "textsearch.h"

namespace Processor {

TextSearch::TextSearch(std::string_view needle) : needle_(needle) {}

std::size_t TextSearch::find(std::string_view text)
{
    if (found_ != npos)
        return found_;
    found_ = text.find(needle_, scanned_ < text.size() ? scanned_ : text.size());
    // With a 9-byte needle and 20 bytes searched, the next search starts at 12, so a match split
    // between two appends is still found.
    if (found_ == npos && text.size() >= needle_.size())
        scanned_ = text.size() - needle_.size() + 1;
    return found_;
}

void TextSearch::reset()
{
    found_ = npos;
    scanned_ = 0;
}

} // namespace Processor
