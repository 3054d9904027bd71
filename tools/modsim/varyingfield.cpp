/*
 * Computes register values that change over time and converts them between physical values and the
 * counts stored in a page. valueAt() applies the variations to a base value, encode() turns the
 * result into a count and writes its bytes, and decode() goes the other way. Both directions share
 * decodeCount(), and encode() inverts it by searching the counts, so the calibration formulas
 * exist in one place. Quantity fields take their register, sign, calibration and unit from one
 * table, while raw fields use the scale and offset of their format.
 */
#include "varyingfield.h"

#include <boost/iterator/counting_iterator.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace modsim {

namespace {

// The SFF-8472 diagnostics of an A2 page: the register of the measured count,
// its calibration (slope and offset at slopeReg, slopeReg + 2; none for the
// Rx power, which has its polynomial) and the unit of one calibrated count.
struct QuantityInfo {
    // A negative slopeReg marks a quantity without slope and offset, for which decodeCount() uses
    // the polynomial.
    Quantity quantity;
    const char* name;
    std::uint8_t reg;
    bool isSigned;
    int slopeReg;
    double unit;
    bool dbm; // the unit is mW, the value dBm
};

// For example, a calibrated supply count of 33000 times 1e-4 is 3.3 V, and a temperature count of
// 6400 divided by 256 is 25 degrees.
constexpr QuantityInfo kQuantities[] = {
    {Quantity::TemperatureC, "temperature_c", 96, true, 84, 1.0 / 256, false},
    {Quantity::SupplyV, "vcc_v", 98, false, 88, 1e-4, false},
    {Quantity::BiasMa, "bias_ma", 100, false, 76, 0.002, false},
    {Quantity::TxPowerDbm, "tx_power_dbm", 102, false, 80, 1e-4, true},
    {Quantity::RxPowerDbm, "rx_power_dbm", 104, false, -1, 1e-4, true},
};

// The Rx power polynomial R4..R0: big-endian singles from register 56.
constexpr unsigned kRxPolynomial = 56;
// A0 register 92 bit 5: the module is internally calibrated.
constexpr unsigned kDiagnosticsType = 92;
constexpr std::uint8_t kInternallyCalibrated = 0x20;

// The quantity must be in the table. Raw is not, so callers handle raw fields before coming here.
const QuantityInfo& info(Quantity q)
{
    return *std::find_if(std::begin(kQuantities), std::end(kQuantities),
                         [&](const QuantityInfo& i) { return i.quantity == q; });
}

unsigned be16(const Page& page, unsigned reg) { return (page[reg] << 8) | page[reg + 1]; }

float beSingle(const Page& page, unsigned reg)
{
    // Assembled by value, so the result does not depend on the byte order of the host.
    std::uint32_t bits = (static_cast<std::uint32_t>(be16(page, reg)) << 16) | be16(page, reg + 2);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double noise(std::uint64_t seed, std::uint64_t stream, double seconds, double amplitude)
{
    // The generator is seeded afresh from seed, stream and whole second, so 7.2 s and 7.9 s give
    // the same noise and no state is kept between calls.
    auto tick = static_cast<std::uint64_t>(std::floor(std::max(seconds, 0.0)));
    auto low = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    auto high = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); };
    std::seed_seq seq{low(seed), high(seed), low(stream), high(stream), low(tick), high(tick)};
    std::mt19937 generator(seq);
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(generator);
}

// -1 to 1: a sine, or a triangle with the sine's zeros and peaks.
double wave(double phase, bool triangle)
{
    if (!triangle)
        return std::sin(2 * M_PI * phase);
    // Phase 0.25 gives 1, 0.5 gives 0, 0.75 gives -1 and 0.9 gives -0.4. Taking off the whole part
    // makes it repeat.
    double p = phase - std::floor(phase);
    if (p < 0.25)
        return 4 * p;
    if (p < 0.75)
        return 2 - 4 * p;
    return 4 * p - 4;
}

} // namespace

VaryingField::VaryingField(PageKey key, std::uint8_t reg, const FieldFormat& format)
    : key_(key), reg_(reg), format_(format)
{
}

VaryingField::VaryingField(PageKey key, Quantity quantity) : key_(key)
{
    const QuantityInfo& q = info(quantity);
    reg_ = q.reg;
    format_.quantity = quantity;
    format_.width = 2;
    format_.bigEndian = true;
    format_.isSigned = q.isSigned;
}

bool VaryingField::wraps() const
{
    return std::any_of(variations_.begin(), variations_.end(),
                       [](const Variation& v) { return v.kind == Variation::Kind::Rate; });
}

double VaryingField::valueAt(const std::vector<Variation>& variations, double base, double seconds, std::uint64_t seed)
{
    double value = base;
    // Order matters: a ramp, or a step once its time has come, discards what earlier variations
    // added, while later ones build on it.
    for (const Variation& v : variations) {
        switch (v.kind) {
        case Variation::Kind::Ramp: {
            // From 10 to 20 in 4 s, at 5 s: a repeating ramp is a quarter through its second run
            // and gives 12.5, a single one stays at 20.
            double done = v.repeat ? std::fmod(seconds, v.seconds) / v.seconds : std::min(seconds / v.seconds, 1.0);
            value = v.from + (v.to - v.from) * done;
            break;
        }
        case Variation::Kind::Drift: value += v.perSecond * seconds; break;
        case Variation::Kind::Noise: value += noise(seed, v.stream, seconds, v.amplitude); break;
        case Variation::Kind::Step:
            if (seconds >= v.seconds)
                value = v.to;
            break;
        case Variation::Kind::Cycle: value += v.amplitude * wave(seconds / v.seconds, v.triangle); break;
        // Truncated so that a counter moves in whole units: 0.4 per second gives 2 after 7 s, not
        // 2.8.
        case Variation::Kind::Rate: value += std::trunc(v.perSecond * seconds); break;
        }
    }
    return value;
}

long long VaryingField::readCount(const Page& page) const
{
    unsigned width = format_.width;
    std::uint64_t count = 0;
    for (unsigned b = 0; b < width; ++b)
        count = (count << 8) | page[format_.bigEndian ? reg_ + b : reg_ + width - 1 - b];
    // Two's complement by hand for any width: one byte FE reads as 254, has its top bit set and
    // becomes 254 - 256 = -2.
    if (format_.isSigned && (count >> (8 * width - 1)) & 1)
        return static_cast<long long>(count) - (1LL << (8 * width));
    return static_cast<long long>(count);
}

void VaryingField::writeCount(long long count, Page& page) const
{
    // The unsigned cast keeps the two's complement bits, so -2 in two big-endian bytes is stored
    // as FF FE.
    auto bits = static_cast<std::uint64_t>(count);
    unsigned width = format_.width;
    for (unsigned b = 0; b < width; ++b)
        page[format_.bigEndian ? reg_ + width - 1 - b : reg_ + b] = static_cast<std::uint8_t>(bits >> (8 * b));
}

double VaryingField::decodeCount(long long count, const Page& page, bool internal) const
{
    if (format_.quantity == Quantity::Raw)
        return static_cast<double>(count) * format_.scale + format_.offset;
    const QuantityInfo& q = info(format_.quantity);
    double calibrated = static_cast<double>(count);
    if (!internal && q.slopeReg >= 0) {
        // The slope is unsigned fixed point with 8 fraction bits: bytes 01 80 mean 1.5. The offset
        // after it is a signed count.
        double slope = page[q.slopeReg] + page[q.slopeReg + 1] / 256.0;
        auto offset = static_cast<std::int16_t>(be16(page, static_cast<unsigned>(q.slopeReg) + 2));
        calibrated = slope * calibrated + offset;
    } else if (!internal) {
        double sum = 0;
        // Horner's scheme, highest power first: R4 is at register 56 and R0 at 72.
        for (unsigned i = 0; i < 5; ++i)
            sum = sum * calibrated + beSingle(page, kRxPolynomial + 4 * i);
        calibrated = sum;
    }
    double value = calibrated * q.unit;
    if (!q.dbm)
        return value;
    // A count of 5000 is 0.5 mW, about -3 dBm. Zero or negative power has no logarithm and becomes
    // minus infinity, which still sorts below every finite value in the search of encode().
    return value > 0 ? 10 * std::log10(value) : -std::numeric_limits<double>::infinity();
}

double VaryingField::decode(const Page& page, const Page* a0) const
{
    bool internal = !a0 || ((*a0)[kDiagnosticsType] & kInternallyCalibrated);
    return decodeCount(readCount(page), page, internal);
}

void VaryingField::encode(double value, Page& page, const Page* a0) const
{
    // A value that is not a number leaves the register as it was.
    if (std::isnan(value))
        return;
    const unsigned bits = 8 * format_.width;
    const long long lowest = format_.isSigned ? -(1LL << (bits - 1)) : 0;
    const long long highest = format_.isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
    if (format_.quantity == Quantity::Raw) {
        double count = std::round((value - format_.offset) / format_.scale);
        if (wraps() && std::isfinite(count)) {
            double span = std::ldexp(1.0, static_cast<int>(bits));
            // Wraps into the field's range. In one signed byte 130 becomes (130 + 128) mod 256 -
            // 128 = -126. fmod keeps the sign of its argument, so a negative remainder gets one
            // span added.
            count = std::fmod(count - static_cast<double>(lowest), span);
            count += (count < 0 ? span : 0) + static_cast<double>(lowest);
        }
        // Fields that do not wrap stop at the ends here, infinite values included. The cast below
        // needs a count within range.
        count = std::clamp(count, static_cast<double>(lowest), static_cast<double>(highest));
        writeCount(static_cast<long long>(count), page);
        return;
    }
    // Calibrations rise with the count: the first count at or above the value,
    // or the one below it when that is nearer.
    bool internal = !a0 || ((*a0)[kDiagnosticsType] & kInternallyCalibrated);
    auto at = [&](long long count) { return decodeCount(count, page, internal); };
    // The range leaves out `highest`, so when all counts before it lie below the value, the search
    // ends on `highest` itself, which is a valid count. Binary search keeps this to about 16
    // decodes for a 16-bit field.
    long long count = *std::partition_point(boost::counting_iterator<long long>(lowest),
                                            boost::counting_iterator<long long>(highest),
                                            [&](long long c) { return at(c) < value; });
    if (count > lowest && std::abs(at(count - 1) - value) < std::abs(at(count) - value))
        --count;
    writeCount(count, page);
}

std::optional<Quantity> VaryingField::quantityFromName(const std::string& name)
{
    // Raw has no entry in the table, so no name leads to it.
    for (const QuantityInfo& q : kQuantities)
        if (name == q.name)
            return q.quantity;
    return std::nullopt;
}

std::string VaryingField::quantityNames()
{
    std::string out;
    for (const QuantityInfo& q : kQuantities)
        out += (out.empty() ? "" : ", ") + std::string(q.name);
    return out;
}

} // namespace modsim
