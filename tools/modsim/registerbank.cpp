/*
 * Keeps the register pages in a map and gives access to them by key, with writes passing byte by
 * byte through a page's handler. advance() moves the counters on by changing page bytes directly,
 * without handlers, so reads see new values only after it has been called. counters_ and
 * counterTimes_ run in parallel: index i in both belongs to the same counter.
 */
#include "registerbank.h"

#include <algorithm>

namespace modsim {

std::string describe(PageKey key)
{
    if (key.segment == 0)
        return Hex::byte(key.page);
    return Hex::byte(static_cast<std::uint8_t>(key.segment)) + ":" + Hex::byte(key.page);
}

Page* RegisterBank::page(PageKey key)
{
    auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : &it->second;
}

const Page* RegisterBank::page(PageKey key) const
{
    auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : &it->second;
}

std::vector<PageKey> RegisterBank::keys() const
{
    std::vector<PageKey> out;
    for (const auto& entry : pages_)
        out.push_back(entry.first);
    return out;
}

std::optional<Bytes> RegisterBank::read(PageKey key, std::uint8_t reg, std::size_t count) const
{
    const Page* p = page(key);
    if (!p)
        return std::nullopt;
    // Cuts the read at the end of the page: from register F0, a count of 32 becomes 256 - 240 =
    // 16.
    count = std::min<std::size_t>(count, p->size() - reg);
    return Bytes(p->begin() + reg, p->begin() + reg + count);
}

WriteResult RegisterBank::write(PageKey key, std::uint8_t reg, const Bytes& bytes)
{
    if (!hasPage(key))
        return WriteResult::NoDevice;
    auto handler = handlers_.find(key);
    // Bytes past register FF are dropped and the result is still Written: four bytes from FE store
    // two.
    for (std::size_t i = 0; i < bytes.size() && reg + i < 256; ++i) {
        auto r = static_cast<std::uint8_t>(reg + i);
        WriteAction action = WriteAction::Store;
        // The handler runs before the byte is stored, so it can compare the new value with the old
        // one still in the page.
        if (handler != handlers_.end() && handler->second)
            action = handler->second(*this, key, r, bytes[i]);
        if (action == WriteAction::Refuse)
            return WriteResult::Refused;
        if (action == WriteAction::Store)
            poke(key, r, bytes[i]);
    }
    return WriteResult::Written;
}

void RegisterBank::poke(PageKey key, std::uint8_t reg, std::uint8_t value)
{
    if (Page* p = page(key))
        (*p)[reg] = value;
}

void RegisterBank::setWriteHandler(PageKey key, WriteHandler handler) { handlers_[key] = std::move(handler); }

const Bytes* RegisterBank::word(char name) const
{
    auto it = words_.find(name);
    return it == words_.end() ? nullptr : &it->second;
}

void RegisterBank::setCounter(const Counter& counter)
{
    auto same = [&](const Counter& c) { return c.key == counter.key && c.reg == counter.reg; };
    auto it = std::find_if(counters_.begin(), counters_.end(), same);
    if (it != counters_.end()) {
        auto index = static_cast<std::size_t>(it - counters_.begin());
        counters_.erase(it);
        // Erased at the same index, or later counters would run on another counter's time.
        counterTimes_.erase(counterTimes_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (counter.step == 0)
        return;
    counters_.push_back(counter);
    counterTimes_.push_back(Clock::now());
}

void RegisterBank::advance(Clock::time_point now)
{
    if (!started_) {
        started_ = true;
        std::fill(counterTimes_.begin(), counterTimes_.end(), now);
        return;
    }
    for (std::size_t i = 0; i < counters_.size(); ++i) {
        const Counter& c = counters_[i];
        if (c.period.count() <= 0 || now <= counterTimes_[i])
            continue;
        auto periods = static_cast<std::uint64_t>((now - counterTimes_[i]) / c.period);
        if (periods == 0)
            continue;
        // Moves on by whole periods, not to `now`, so the rest carries over: after 2500 ms with a
        // 1000 ms period, two steps apply and 500 ms stay.
        counterTimes_[i] += c.period * static_cast<Clock::rep>(periods);
        Page* p = page(c.key);
        if (!p)
            continue;
        // A field running over the page end is narrowed: register FE with width 4 uses two bytes.
        unsigned width = std::min(c.width, 256u - c.reg);
        std::uint64_t value = 0;
        for (unsigned b = 0; b < width; ++b) {
            unsigned index = c.bigEndian ? c.reg + b : c.reg + width - 1 - b;
            value = (value << 8) | (*p)[index];
        }
        value += periods * c.step;
        // Stores the lowest byte first and drops what exceeds the width: a one-byte FF plus 2
        // becomes 01.
        for (unsigned b = 0; b < width; ++b) {
            unsigned index = c.bigEndian ? c.reg + width - 1 - b : c.reg + b;
            (*p)[index] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    }
}

} // namespace modsim
