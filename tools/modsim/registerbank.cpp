/*
 * Holds the register pages of a simulated module and changes them on writes and as time passes.
 * Outside writes go through write(), where a page's handler may step in, and reach the page
 * through poke(). advance() moves the counters by whole elapsed periods, then recomputes the
 * varying fields from their base values. counters_ and counterTimes_ run in parallel by index, as
 * do varying_ and varyingStarts_, so each pair must change together.
 */
#include "registerbank.h"

#include <algorithm>

namespace modsim {

// Null when the page is missing. Storing through this pointer skips the marking in poke(), so a
// varying field there keeps its old base and overwrites the new bytes.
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
    // A read past the page's end comes back short instead of wrapping: on a 256-byte page, 16
    // bytes from 250 give 6.
    count = std::min<std::size_t>(count, p->size() - reg);
    return Bytes(p->begin() + reg, p->begin() + reg + count);
}

// Bytes go in one at a time, so those before a refused one stay stored. Bytes that would land past
// register 255 are dropped, and the result is still Written.
WriteResult RegisterBank::write(PageKey key, std::uint8_t reg, const Bytes& bytes)
{
    if (!hasPage(key))
        return WriteResult::NoDevice;
    auto handler = handlers_.find(key);
    for (std::size_t i = 0; i < bytes.size() && reg + i < 256; ++i) {
        auto r = static_cast<std::uint8_t>(reg + i);
        WriteAction action = WriteAction::Store;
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
    Page* p = page(key);
    if (!p)
        return;
    (*p)[reg] = value;
    for (std::size_t i = 0; i < varying_.size(); ++i)
        if (varying_[i].key() == key && varying_[i].covers(reg))
            varyingStarts_[i].written = true;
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
        counterTimes_.erase(counterTimes_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Step 0 ends here, after the erase, so it only removes.
    if (counter.step == 0)
        return;
    counters_.push_back(counter);
    counterTimes_.push_back(Clock::now());
}

void RegisterBank::addVarying(const VaryingField& field)
{
    varying_.push_back(field);
    varyingStarts_.push_back({});
}

void RegisterBank::writeVarying(Clock::time_point now)
{
    for (std::size_t i = 0; i < varying_.size(); ++i) {
        const VaryingField& field = varying_[i];
        Page* p = page(field.key());
        if (!p)
            continue;
        const Page* a0 = nullptr;
        if (field.format().quantity != Quantity::Raw && field.key().page > 0)
            a0 = page({field.key().segment, static_cast<std::uint8_t>(field.key().page - 1)});
        VaryingStart& start = varyingStarts_[i];
        // The base is decoded before encode() overwrites the page, and kept, so variations don't
        // pile up on one another. Its time starts at the previous advance, which is why advance()
        // updates lastAdvance_ only after this method has run.
        if (start.written) {
            start = {field.decode(*p, a0), lastAdvance_, false};
        }
        double seconds = std::max(0.0, std::chrono::duration<double>(now - start.at).count());
        field.encode(VaryingField::valueAt(field.variations(), start.base, seconds, seed_), *p, a0);
    }
}

void RegisterBank::advance(Clock::time_point now)
{
    if (!started_) {
        started_ = true;
        std::fill(counterTimes_.begin(), counterTimes_.end(), now);
        lastAdvance_ = now;
        for (VaryingStart& start : varyingStarts_)
            start.written = true; // the profile's value is where each field starts
        writeVarying(now);
        return;
    }
    for (std::size_t i = 0; i < counters_.size(); ++i) {
        const Counter& c = counters_[i];
        if (c.period.count() <= 0 || now <= counterTimes_[i])
            continue;
        auto periods = static_cast<std::uint64_t>((now - counterTimes_[i]) / c.period);
        if (periods == 0)
            continue;
        // Moves on by whole periods, not to now, so the remainder counts next time: with a period
        // of 100 ms and 250 ms gone, 2 periods are added and 50 ms are left.
        counterTimes_[i] += c.period * static_cast<Clock::rep>(periods);
        Page* p = page(c.key);
        if (!p)
            continue;
        unsigned width = std::min(c.width, 256u - c.reg);
        std::uint64_t value = 0;
        for (unsigned b = 0; b < width; ++b) {
            unsigned index = c.bigEndian ? c.reg + b : c.reg + width - 1 - b;
            value = (value << 8) | (*p)[index];
        }
        // Only the low width bytes are stored back, so the counter wraps: one byte at 0xFE plus 3
        // becomes 0x01.
        value += periods * c.step;
        for (unsigned b = 0; b < width; ++b) {
            unsigned index = c.bigEndian ? c.reg + width - 1 - b : c.reg + b;
            (*p)[index] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    }
    // Runs after the counters, so a varying field wins where the two overlap.
    writeVarying(now);
    lastAdvance_ = now;
}

} // namespace modsim
