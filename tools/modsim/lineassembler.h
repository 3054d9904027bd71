#pragma once

// Cuts the bytes arriving on the line into command lines. A line ends with
// LF (a CR before it belongs to the line end). A line longer than the limit
// is cut short: the rest up to its line end is dropped and the line is
// marked overlong, so garbage never grows memory.

#include <cstddef>
#include <string>
#include <vector>

namespace modsim {

struct Line {
    std::string text; // as received, with its line end (if it came)
    bool overlong = false;
};

class LineAssembler {
public:
    static constexpr std::size_t DefaultLimit = 512;

    explicit LineAssembler(std::size_t limit = DefaultLimit) : limit_(limit) {}

    // Appends received bytes and moves the lines they complete to `out`.
    void feed(const char* data, std::size_t size, std::vector<Line>& out);
    void clear();
    std::size_t pending() const { return current_.size(); }

private:
    std::size_t limit_;
    std::string current_;
    bool overlong_ = false;
    bool lastWasCr_ = false;
};

} // namespace modsim
