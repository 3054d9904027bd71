#pragma once

// The module's registers: pages of 256 bytes, keyed by bus segment and page
// (I2C) address. A page that is not in the bank has no device behind it.
// Counters and varying fields change registers over time; write handlers let
// a board give registers behaviour of their own (lock, trigger, reset
// registers).

#include "hex.h"
#include "pagekey.h"
#include "varyingfield.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modsim {

using Clock = std::chrono::steady_clock;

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
    // Fields that follow their variations from the first advance() on. A
    // write to one of their bytes (a command or a handler) starts the field
    // over from the value it then holds, at the time of the last advance().
    void addVarying(const VaryingField& field);
    const std::vector<VaryingField>& varying() const { return varying_; }
    // The seed of the fields' noise.
    void setSeed(std::uint64_t seed) { seed_ = seed; }

    // Applies the steps of every whole period since the last call and writes
    // the varying fields' values at `now` (the first call starts the clock).
    void advance(Clock::time_point now);

private:
    std::map<PageKey, Page> pages_;
    std::map<PageKey, WriteHandler> handlers_;
    std::map<char, Bytes> words_;
    std::vector<Counter> counters_;
    std::vector<Clock::time_point> counterTimes_;
    struct VaryingStart {
        double base = 0;
        Clock::time_point at;
        bool written = false; // written since the last advance: start over
    };
    void writeVarying(Clock::time_point now);
    std::vector<VaryingField> varying_;
    std::vector<VaryingStart> varyingStarts_;
    std::uint64_t seed_ = 1;
    Clock::time_point lastAdvance_{};
    bool started_ = false;
};

} // namespace modsim
