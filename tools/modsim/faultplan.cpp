/*
 * Turns --fault texts into a FaultPlan. parse starts from the default plan and hands each spec to
 * add, which cuts it at the first colon into a name and an argument and sets the fields of that
 * name. Different names combine in one plan, and a repeated name writes over what it set before. A
 * spec that can't be used throws FaultError, so parse returns a plan only when it accepted them
 * all.
 */
#include "faultplan.h"

#include "hex.h"

#include <boost/algorithm/string/split.hpp>

#include <charconv>
#include <limits>

namespace modsim {

namespace {

// The end check refuses trailing text such as "5x", and a number too large for the type sets ec.
// The result lies within lo to hi, so callers may narrow it.
unsigned long long number(const std::string& spec, const std::string& text, unsigned long long lo,
                          unsigned long long hi, const char* what)
{
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        throw FaultError("bad --fault '" + spec + "': " + what + " must be a whole number from " + std::to_string(lo) +
                         " to " + std::to_string(hi));
    return v;
}

std::string unescape(const std::string& spec, const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // i stands on the 'x' and the digits are at i + 1 and i + 2, so "\x41" gives 'A'; i
            // then moves past both digits.
            auto v = i + 2 < text.size() ? Hex::field(std::string_view(text).substr(i + 1, 2), 2, 2) : std::nullopt;
            if (!v)
                throw FaultError("bad --fault '" + spec + "': \\x needs two hex digits");
            out += static_cast<char>(*v);
            i += 2;
            break;
        }
        default: throw FaultError("bad --fault '" + spec + "': unknown escape \\" + std::string(1, c));
        }
    }
    return out;
}

constexpr unsigned long long kMaxMs = 24ull * 3600 * 1000;

} // namespace

void FaultPlan::add(const std::string& spec)
{
    auto colon = spec.find(':');
    std::string name = spec.substr(0, colon);
    std::string rest = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    // Tells "garbage" (default text) from "garbage:" (an empty text, refused below).
    bool hasArg = colon != std::string::npos;

    if (name == "drop") {
        if (!hasArg)
            throw FaultError("bad --fault '" + spec + "': use drop:K (drop every K-th reply)");
        dropEvery = static_cast<unsigned>(number(spec, rest, 1, std::numeric_limits<unsigned>::max(), "K"));
    } else if (name == "delay") {
        if (!hasArg)
            throw FaultError("bad --fault '" + spec + "': use delay:MS");
        delay = std::chrono::milliseconds(number(spec, rest, 0, kMaxMs, "MS"));
    } else if (name == "split") {
        // A plain "split" leaves splitGap alone, so a gap from an earlier "split:100" stays.
        split = true;
        if (hasArg)
            splitGap = std::chrono::microseconds(number(spec, rest, 0, 1000000, "US"));
    } else if (name == "garbage") {
        garbage = hasArg ? unescape(spec, rest) : std::string(DefaultGarbage);
        if (garbage->empty())
            throw FaultError("bad --fault '" + spec + "': the garbage text is empty");
    } else if (name == "silent") {
        if (hasArg)
            throw FaultError("bad --fault '" + spec + "': silent takes no value");
        silent = true;
    } else if (name == "vanish") {
        std::vector<std::string> parts;
        // Splitting an empty text still gives one empty part, so parts[0] exists; "vanish:" then
        // fails in number.
        boost::algorithm::split(parts, rest, [](char c) { return c == ':'; });
        if (!hasArg || parts.size() > 2)
            throw FaultError("bad --fault '" + spec + "': use vanish:AFTER_MS[:BACK_MS]");
        vanishAfter = std::chrono::milliseconds(number(spec, parts[0], 0, kMaxMs, "AFTER_MS"));
        // Without this, a second vanish spec would keep the BACK_MS of the first.
        vanishBack.reset();
        if (parts.size() == 2)
            vanishBack = std::chrono::milliseconds(number(spec, parts[1], 0, kMaxMs, "BACK_MS"));
    } else {
        throw FaultError("unknown --fault '" + spec +
                         "' (known: drop:K, delay:MS, split[:US], garbage[:TEXT], silent, vanish:AFTER_MS[:BACK_MS])");
    }
}

FaultPlan FaultPlan::parse(const std::vector<std::string>& specs)
{
    FaultPlan plan;
    for (const auto& s : specs)
        plan.add(s);
    return plan;
}

} // namespace modsim
