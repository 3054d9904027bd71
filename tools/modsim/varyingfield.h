#pragma once

// A register field whose value changes over time, for live charts: the
// field's value at its start goes through its variations in order (a ramp
// or a step replaces it, drift, noise, a cycle or a rate add to it), and is
// written back in the field's format whenever the register bank advances.
//
// A field is either raw (1 to 4 bytes, little- or big-endian, signed or not;
// value = count * scale + offset) or an SFF-8472 diagnostics quantity of an
// A2 page (registers 96-105, big-endian), given in its physical unit and
// converted through the module's calibration: the A0 page below the A2 page
// tells internal calibration (A0 register 92 bit 5; counts are the values)
// from external (A2 slopes and offsets, the Rx power polynomial).

#include "pagekey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modsim {

struct Variation {
    enum class Kind { Ramp, Drift, Noise, Step, Cycle, Rate };
    Kind kind = Kind::Step;
    double from = 0;          // ramp
    double to = 0;            // ramp, step
    double seconds = 0;       // ramp: its duration; step: when; cycle: the period
    double perSecond = 0;     // drift, rate
    double amplitude = 0;     // noise, cycle
    bool repeat = false;      // ramp: starts again from `from` after every duration
    bool triangle = false;    // cycle: a triangle instead of a sine
    std::uint64_t stream = 0; // noise: its own random sequence
};

enum class Quantity { Raw, TemperatureC, SupplyV, BiasMa, TxPowerDbm, RxPowerDbm };

struct FieldFormat {
    Quantity quantity = Quantity::Raw;
    // Raw fields only (a quantity is a signed or unsigned 16-bit big-endian count).
    unsigned width = 1;
    bool bigEndian = false;
    bool isSigned = false;
    double scale = 1;
    double offset = 0;

    friend bool operator==(const FieldFormat& a, const FieldFormat& b)
    {
        return a.quantity == b.quantity && a.width == b.width && a.bigEndian == b.bigEndian &&
               a.isSigned == b.isSigned && a.scale == b.scale && a.offset == b.offset;
    }
};

class VaryingField {
public:
    VaryingField(PageKey key, std::uint8_t reg, const FieldFormat& format);
    // A quantity field at its SFF-8472 register.
    VaryingField(PageKey key, Quantity quantity);

    PageKey key() const { return key_; }
    std::uint8_t reg() const { return reg_; }
    unsigned width() const { return format_.width; }
    const FieldFormat& format() const { return format_; }
    std::vector<Variation>& variations() { return variations_; }
    const std::vector<Variation>& variations() const { return variations_; }
    // Whether a byte of the page belongs to the field.
    bool covers(std::uint8_t reg) const { return reg >= reg_ && reg < reg_ + width(); }
    // A field with a rate is a counter: it wraps at its width; other fields
    // stop at the ends of their range.
    bool wraps() const;

    // The value `seconds` after the start, from `base`. Noise takes a new
    // value every whole second, drawn from the seed and its stream.
    static double valueAt(const std::vector<Variation>& variations, double base, double seconds, std::uint64_t seed);

    // The field's value in `page`; `a0` is the A0 page of a quantity (nullptr
    // when there is none: internal calibration).
    double decode(const Page& page, const Page* a0) const;
    // Writes the count nearest to `value`.
    void encode(double value, Page& page, const Page* a0) const;

    // "rx_power_dbm" and the other quantity names.
    static std::optional<Quantity> quantityFromName(const std::string& name);
    static std::string quantityNames();

private:
    double decodeCount(long long count, const Page& page, bool internal) const;
    long long readCount(const Page& page) const;
    void writeCount(long long count, Page& page) const;

    PageKey key_;
    std::uint8_t reg_ = 0;
    FieldFormat format_;
    std::vector<Variation> variations_;
};

} // namespace modsim
