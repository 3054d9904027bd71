#pragma once

// The module's registers: pages of 256 bytes, keyed by bus segment and page
// (I2C) address. A page that is not in the bank has no device behind it.
// Counters advance registers over time; write handlers let a board give
// registers behaviour of their own (lock, trigger, reset registers).

#include "hex.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modsim {

using Page = std::array<std::uint8_t, 256>;
using Clock = std::chrono::steady_clock;

struct PageKey {
    // Bus segment: 0 on boards without a bus multiplexer; on the 372-WQN2 the
    // byte last written to the multiplexer with "u 77,CC.".
    std::uint16_t segment = 0;
    std::uint8_t page = 0;

    friend bool operator<(PageKey a, PageKey b)
    {
        return a.segment != b.segment ? a.segment < b.segment : a.page < b.page;
    }
    friend bool operator==(PageKey a, PageKey b) { return a.segment == b.segment && a.page == b.page; }
};

// "42" or, on a segment other than 0, "02:50".
std::string describe(PageKey key);

// A register field that advances by `step` every `period` (wrapping at its width).
struct Counter {
    PageKey key;
    std::uint8_t reg = 0;
    unsigned width = 1;        // bytes, 1 to 4
    std::uint32_t step = 1;
    std::chrono::milliseconds period{1000};
    bool bigEndian = false;    // the main board counters are little-endian
};

class RegisterBank;

// What a write handler wants done with one written byte.
enum class WriteAction {
    Store,    // store it as an ordinary register
    Consumed, // the handler has done all there is to do
    Refuse,   // the device refuses the write: the command fails
};
using WriteHandler = std::function<WriteAction(RegisterBank&, PageKey, std::uint8_t reg, std::uint8_t value)>;

enum class WriteResult { Written, NoDevice, Refused };

class RegisterBank {
public:
    bool hasPage(PageKey key) const { return pages_.count(key) != 0; }
    void setPage(PageKey key, const Page& page) { pages_[key] = page; }
    void removePage(PageKey key) { pages_.erase(key); }
    // The page itself (nullptr when no device answers there).
    Page* page(PageKey key);
    const Page* page(PageKey key) const;
    std::vector<PageKey> keys() const;

    // `count` bytes from `reg`; the caller keeps reg + count within the page.
    // nullopt when no device answers at the page.
    std::optional<Bytes> read(PageKey key, std::uint8_t reg, std::size_t count) const;
    // Writes byte by byte through the page's handler. A refused byte stops the
    // write (bytes before it stay written).
    WriteResult write(PageKey key, std::uint8_t reg, const Bytes& bytes);
    // Stores without handlers (for handlers and counters).
    void poke(PageKey key, std::uint8_t reg, std::uint8_t value);

    void setWriteHandler(PageKey key, WriteHandler handler);

    // Status words ("i", "t", "z"): nullptr when the board does not know the word.
    const Bytes* word(char name) const;
    void setWord(char name, const Bytes& bytes) { words_[name] = bytes; }

    // Adds a counter, replacing one on the same register; step 0 removes it.
    void setCounter(const Counter& counter);
    const std::vector<Counter>& counters() const { return counters_; }
    // Applies the steps of every whole period since the last call (the first
    // call only starts the clock).
    void advance(Clock::time_point now);

private:
    std::map<PageKey, Page> pages_;
    std::map<PageKey, WriteHandler> handlers_;
    std::map<char, Bytes> words_;
    std::vector<Counter> counters_;
    std::vector<Clock::time_point> counterTimes_;
    bool started_ = false;
};

} // namespace modsim
