/*
 * Works byte by byte and keeps an unfinished line in current_ between calls, so a command may
 * arrive in several pieces.
 */
#include "lineassembler.h"

namespace modsim {

void LineAssembler::feed(const char* data, std::size_t size, std::vector<Line>& out)
{
    for (std::size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n') {
            // Once overlong, current_ is full, so this CR was dropped; put it back before the LF.
            if (overlong_ && lastWasCr_)
                current_ += '\r';
            current_ += '\n';
            out.push_back({std::move(current_), overlong_});
            current_.clear();
            overlong_ = false;
            lastWasCr_ = false;
            continue;
        }
        if (current_.size() < limit_)
            current_ += c;
        else
            overlong_ = true; // dropped; the line end is kept as it comes
        lastWasCr_ = c == '\r';
    }
}

void LineAssembler::clear()
{
    current_.clear();
    overlong_ = false;
    lastWasCr_ = false;
}

} // namespace modsim
