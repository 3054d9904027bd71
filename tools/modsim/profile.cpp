/*
 * Reads a JSON profile on top of a board's built-in register contents and turns the result into a
 * register bank. Small helpers check and convert one value each and throw ProfileError with a text
 * that says where the problem is. Profile::apply works on a copy in a fixed order: pages and
 * absent pages, words, counters, seed, then varying fields, because the later parts are checked
 * against the earlier ones. The copy replaces the profile only once everything has passed.
 * makeBank then copies that state into a RegisterBank.
 */
#include "profile.h"

#include "defaultprofile.h"
#include "writehandlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace modsim {

namespace {

using nlohmann::json;

// Being noreturn, this lets value-returning functions such as byteKey and bytes end in a call to
// it without a return statement.
[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw ProfileError(where + ": " + what);
}

std::string typeName(const json& value) { return value.type_name(); }

// A page address, register or segment: a text of one or two hex digits, or
// an integer from 0 to 255.
std::uint8_t byteKey(const json& value, const std::string& where, const std::string& what)
{
    // A text is read as hex and a number at its plain value, so "42" means 0x42 while 42 means
    // 0x2A.
    if (value.is_string()) {
        auto v = Hex::field(value.get<std::string>(), 1, 2);
        if (!v)
            fail(where, what + " '" + value.get<std::string>() + "' is not one or two hex digits");
        return static_cast<std::uint8_t>(*v);
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // An unsigned number too large for long long turns negative here, so the range check below
        // still rejects it.
        auto v = value.get<long long>();
        if (v < 0 || v > 255)
            fail(where, what + " " + std::to_string(v) + " is outside 0 to 255");
        return static_cast<std::uint8_t>(v);
    }
    fail(where, what + " must be a hex text or an integer, not " + typeName(value));
}

// Serves JSON object keys, which are texts by definition, so the integer form that byteKey accepts
// does not arise here.
std::uint8_t byteKeyText(const std::string& text, const std::string& where, const std::string& what)
{
    auto v = Hex::field(text, 1, 2);
    if (!v)
        fail(where, "bad " + what + " '" + text + "': expected one or two hex digits (00 to FF)");
    return static_cast<std::uint8_t>(*v);
}

// Bytes: a text of blank-separated hex bytes, or an array of integers 0-255.
Bytes bytes(const json& value, const std::string& where)
{
    if (value.is_string()) {
        std::string error;
        auto out = Hex::byteText(value.get<std::string>(), &error);
        if (!out)
            fail(where, "bad value: " + error);
        return *out;
    }
    // The elements are plain integers, so [16, 32] gives the same two bytes as the text "10 20".
    if (value.is_array()) {
        Bytes out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const json& b = value[i];
            if (!(b.is_number_integer() || b.is_number_unsigned()))
                fail(where, "bad value: element " + std::to_string(i) + " is " + typeName(b) + ", not an integer");
            auto v = b.get<long long>();
            if (v < 0 || v > 255)
                fail(where, "bad value: element " + std::to_string(i) + " (" + std::to_string(v) +
                                ") is outside 0 to 255");
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    }
    fail(where, "bad value: expected a text of hex bytes or an array of integers, not " + typeName(value));
}

void requireObject(const json& value, const std::string& where)
{
    if (!value.is_object())
        fail(where, "expected an object, not " + typeName(value));
}

// Refuses unknown members instead of skipping them, so a misspelt name is reported and does not
// silently leave a setting at its default.
void checkKeys(const json& object, const std::vector<const char*>& allowed, const std::string& where)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The key is a std::string, so this compares the characters and not the pointers.
        bool known = std::any_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; });
        if (!known) {
            std::string list;
            for (const char* k : allowed)
                list += (list.empty() ? "" : ", ") + std::string(k);
            fail(where, "unknown member '" + it.key() + "' (known: " + list + ")");
        }
    }
}

void applyPages(Profile& profile, std::uint16_t segment, const json& pages, const std::string& where)
{
    requireObject(pages, where);
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        // Keys such as "5" and "05" name the same page; both are applied, in the order in which
        // the JSON object iterates.
        PageKey key{segment, byteKeyText(it.key(), where, "page")};
        std::string at = where + ": page " + Hex::byte(key.page);
        const json& value = it.value();
        // An object patches single registers and leaves the rest of the page as it was. Any other
        // form must give the whole page and replaces it.
        if (value.is_object()) {
            for (auto r = value.begin(); r != value.end(); ++r) {
                auto reg = byteKeyText(r.key(), at, "register");
                Bytes b = bytes(r.value(), at + ", register " + Hex::byte(reg));
                // The sum is not limited to 8 bits, so it cannot wrap: two bytes from FE pass (254
                // + 2 = 256), two from FF do not (257). The test has to come before patch, which
                // drops the excess without a word.
                if (reg + b.size() > 256)
                    fail(at, "bad value: " + std::to_string(b.size()) + " bytes from register " + Hex::byte(reg) +
                                 " run past register FF");
                profile.patch(key, reg, b);
            }
            continue;
        }
        Bytes b = bytes(value, at);
        if (b.size() != 256)
            fail(at, "wrong length: a page holds 256 bytes, this one has " + std::to_string(b.size()) +
                         " (give an object of registers to change part of a page)");
        Page page{};
        std::copy(b.begin(), b.end(), page.begin());
        profile.setPage(key, page);
    }
}

// Takes pages out of the segment, so that no device sits there. A page that is both given and
// absent is a contradiction and fails; listing a page the board does not have changes nothing.
void applyAbsent(Profile& profile, std::uint16_t segment, const json& absent, const json* pages,
                 const std::string& where)
{
    if (!absent.is_array())
        fail(where, "expected an array of page addresses, not " + typeName(absent));
    for (const json& entry : absent) {
        PageKey key{segment, byteKey(entry, where, "page")};
        if (pages && pages->is_object()) {
            // The keys are compared as numbers, so "a" under "pages" and "0A" in the absent list
            // are recognised as the same page.
            for (auto it = pages->begin(); it != pages->end(); ++it)
                if (Hex::field(it.key(), 1, 2) == key.page)
                    fail(where, "page " + describe(key) + " is both given in \"pages\" and listed as absent");
        }
        profile.pages().erase(key);
    }
}

void applySection(Profile& profile, std::uint16_t segment, const json& section, const std::string& where)
{
    // On a const JSON object operator[] needs a key that exists, hence the question first. The
    // pointer is kept so that applyAbsent can find pages named in both places.
    const json* pages = section.contains("pages") ? &section["pages"] : nullptr;
    if (pages)
        applyPages(profile, segment, *pages, where);
    if (section.contains("absent"))
        applyAbsent(profile, segment, section["absent"], pages, where + ": absent");
}

// An integer member from lo to hi; `fallback` when it is not given.
long long integerMember(const json& object, const char* name, long long lo, long long hi, long long fallback,
                        const std::string& where)
{
    if (!object.contains(name))
        return fallback;
    const json& v = object[name];
    if (!(v.is_number_integer() || v.is_number_unsigned()))
        fail(where, std::string("\"") + name + "\" must be an integer, not " + typeName(v));
    auto n = v.get<long long>();
    if (n < lo || n > hi)
        fail(where, std::string("\"") + name + "\" " + std::to_string(n) + " is outside " + std::to_string(lo) +
                        " to " + std::to_string(hi));
    return n;
}

// Reads one entry of "counters". Only page and register are required; the others default to a
// width of one byte, a step of 1 and a period of 1000 ms.
Counter counter(const json& value, Board board, const std::string& where)
{
    requireObject(value, where);
    checkKeys(value, {"segment", "page", "register", "width", "step", "period_ms", "endian"}, where);
    for (const char* required : {"page", "register"})
        if (!value.contains(required))
            fail(where, std::string("missing \"") + required + "\"");
    Counter c;
    if (value.contains("segment")) {
        if (!Profile::hasSegments(board))
            fail(where, "\"segment\" is only for boards with bus segments (wqn2)");
        c.key.segment = byteKey(value["segment"], where, "segment");
    }
    c.key.page = byteKey(value["page"], where, "page");
    c.reg = byteKey(value["register"], where, "register");
    auto integer = [&](const char* name, long long lo, long long hi, long long fallback) {
        return integerMember(value, name, lo, hi, fallback, where);
    };
    c.width = static_cast<unsigned>(integer("width", 1, 4, 1));
    // Step 0 is accepted because that is how a profile removes a built-in counter;
    // Profile::setCounter acts on it.
    c.step = static_cast<std::uint32_t>(integer("step", 0, 0xFFFFFFFFLL, 1));
    c.period = std::chrono::milliseconds(integer("period_ms", 1, 86400000LL, 1000));
    // The last byte must still lie on the page, so a 4-byte counter can start no later than
    // register FC (252 + 4 = 256).
    if (c.reg + c.width > 256)
        fail(where, "a " + std::to_string(c.width) + "-byte counter at register " + Hex::byte(c.reg) +
                        " runs past register FF");
    if (value.contains("endian")) {
        const json& e = value["endian"];
        // A JSON value of another type compares unequal to a text, so "endian": 1 ends in the
        // error branch too.
        if (e == "little")
            c.bigEndian = false;
        else if (e == "big")
            c.bigEndian = true;
        else
            fail(where, "\"endian\" must be \"little\" or \"big\"");
    }
    return c;
}

// The kinds of variation and the parameters each takes (all required but
// "repeat" and "shape").
struct KindInfo {
    const char* name;
    Variation::Kind kind;
    // Lists only the names checkKeys lets through for this kind; variation() decides which of them
    // must be present.
    std::vector<const char*> parameters;
};

// The order does not matter, since addVarying searches by name. A new kind needs a row here, a
// case in variation() and its name in the two error texts of addVarying.
const KindInfo kKinds[] = {
    {"ramp", Variation::Kind::Ramp, {"from", "to", "duration_s", "repeat"}},
    {"drift", Variation::Kind::Drift, {"per_hour"}},
    {"noise", Variation::Kind::Noise, {"amplitude"}},
    {"step", Variation::Kind::Step, {"at_s", "to"}},
    {"cycle", Variation::Kind::Cycle, {"amplitude", "period_s", "shape"}},
    {"rate", Variation::Kind::Rate, {"per_second"}},
};

// Allowed with every kind; addVarying appends the parameters of the chosen kind to a copy of this
// list.
const std::vector<const char*> kFieldMembers = {"segment", "page",   "quantity", "register", "width",
                                                "endian",  "signed", "scale",    "offset",   "kind"};
// These describe the layout of a raw register, so varyingField refuses them beside "quantity".
const std::vector<const char*> kRawMembers = {"width", "endian", "signed", "scale", "offset"};

// A number member; `fallback` when it may be left out, else it is required.
double numberMember(const json& object, const char* name, const std::string& where,
                    std::optional<double> fallback = std::nullopt)
{
    if (!object.contains(name)) {
        if (!fallback)
            fail(where, std::string("missing \"") + name + "\"");
        return *fallback;
    }
    const json& v = object[name];
    if (!v.is_number())
        fail(where, std::string("\"") + name + "\" must be a number, not " + typeName(v));
    return v.get<double>();
}

bool boolMember(const json& object, const char* name, const std::string& where)
{
    // A member left out counts as false, but a given 0 or null is an error.
    if (!object.contains(name))
        return false;
    if (!object[name].is_boolean())
        fail(where, std::string("\"") + name + "\" must be true or false, not " + typeName(object[name]));
    return object[name].get<bool>();
}

// Sets only the members that the kind uses. The same member can serve several kinds: seconds holds
// a ramp's duration, a step's moment or a cycle's period.
Variation variation(const json& value, const KindInfo& kind, std::size_t index, const std::string& where)
{
    Variation v;
    v.kind = kind.kind;
    // The stream number is the entry's position in "varying", so entries of one profile differ in
    // it, and inserting an entry shifts the numbers of those after it.
    v.stream = index;
    // Used for durations and periods, where 0 is refused as well; amplitudes and the moment of a
    // step may be 0 and go through notNegative.
    auto positive = [&](const char* name) {
        double n = numberMember(value, name, where);
        if (!(n > 0))
            fail(where, std::string("\"") + name + "\" must be above 0");
        return n;
    };
    auto notNegative = [&](const char* name) {
        double n = numberMember(value, name, where);
        if (n < 0)
            fail(where, std::string("\"") + name + "\" must not be negative");
        return n;
    };
    switch (kind.kind) {
    case Variation::Kind::Ramp:
        v.from = numberMember(value, "from", where);
        v.to = numberMember(value, "to", where);
        v.seconds = positive("duration_s");
        v.repeat = boolMember(value, "repeat", where);
        break;
    // Stored per second, the unit the rate kind uses as well: 7.2 per hour becomes 0.002.
    case Variation::Kind::Drift: v.perSecond = numberMember(value, "per_hour", where) / 3600; break;
    case Variation::Kind::Noise: v.amplitude = notNegative("amplitude"); break;
    case Variation::Kind::Step:
        v.seconds = notNegative("at_s");
        v.to = numberMember(value, "to", where);
        break;
    case Variation::Kind::Cycle:
        v.amplitude = notNegative("amplitude");
        v.seconds = positive("period_s");
        if (value.contains("shape")) {
            const json& shape = value["shape"];
            if (shape != "sine" && shape != "triangle")
                fail(where, "\"shape\" must be \"sine\" or \"triangle\"");
            v.triangle = shape == "triangle";
        }
        break;
    case Variation::Kind::Rate: v.perSecond = numberMember(value, "per_second", where); break;
    }
    return v;
}

// Builds one of two forms: a named quantity, for which the entry may give neither register nor
// format, or a raw register whose format is read from the entry.
VaryingField varyingField(const json& value, Board board, const std::string& where)
{
    PageKey key;
    if (value.contains("segment")) {
        if (!Profile::hasSegments(board))
            fail(where, "\"segment\" is only for boards with bus segments (wqn2)");
        key.segment = byteKey(value["segment"], where, "segment");
    }
    if (!value.contains("page"))
        fail(where, "missing \"page\"");
    key.page = byteKey(value["page"], where, "page");
    bool hasQuantity = value.contains("quantity");
    // The two flags are equal when both members are given and when neither is; hasQuantity then
    // picks the message that fits.
    if (hasQuantity == value.contains("register"))
        fail(where, hasQuantity ? "give \"register\" or \"quantity\", not both" : "missing \"register\" or \"quantity\"");
    if (hasQuantity) {
        for (const char* raw : kRawMembers)
            if (value.contains(raw))
                fail(where, std::string("\"") + raw + "\" is for a raw register; a quantity has its own format");
        const json& q = value["quantity"];
        auto quantity = q.is_string() ? VaryingField::quantityFromName(q.get<std::string>()) : std::nullopt;
        if (!quantity)
            fail(where, "\"quantity\" must be one of " + VaryingField::quantityNames());
        return VaryingField(key, *quantity);
    }
    FieldFormat format;
    auto reg = byteKey(value["register"], where, "register");
    format.width = static_cast<unsigned>(integerMember(value, "width", 1, 4, 1, where));
    if (reg + format.width > 256)
        fail(where, "a " + std::to_string(format.width) + "-byte field at register " + Hex::byte(reg) +
                        " runs past register FF");
    if (value.contains("endian")) {
        const json& e = value["endian"];
        if (e != "little" && e != "big")
            fail(where, "\"endian\" must be \"little\" or \"big\"");
        format.bigEndian = e == "big";
    }
    format.isSigned = boolMember(value, "signed", where);
    format.scale = numberMember(value, "scale", where, 1.0);
    if (format.scale == 0)
        fail(where, "\"scale\" must not be 0");
    format.offset = numberMember(value, "offset", where, 0.0);
    return VaryingField(key, reg, format);
}

std::string fieldText(const VaryingField& f)
{
    return "register " + Hex::byte(f.reg()) + " of page " + describe(f.key());
}

// Adds one entry of "varying": to the field on the same register, or as a
// new field.
void addVarying(Profile& profile, const json& value, std::size_t index, const std::string& where)
{
    requireObject(value, where);
    if (!value.contains("kind") || !value["kind"].is_string())
        fail(where, "missing \"kind\" (one of ramp, drift, noise, step, cycle, rate)");
    std::string name = value["kind"].get<std::string>();
    auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindInfo& k) { return name == k.name; });
    if (kind == std::end(kKinds))
        fail(where, "unknown \"kind\" '" + name + "' (one of ramp, drift, noise, step, cycle, rate)");
    // The list is made for the entry's own kind, so a parameter of another kind, such as
    // "per_hour" on a ramp, is refused as unknown.
    std::vector<const char*> members = kFieldMembers;
    members.insert(members.end(), kind->parameters.begin(), kind->parameters.end());
    checkKeys(value, members, where);

    VaryingField field = varyingField(value, profile.board(), where);
    Variation v = variation(value, *kind, index, where);
    if (v.kind == Variation::Kind::Rate && field.format().quantity != Quantity::Raw)
        fail(where, "a rate counts in a raw register: give \"register\", not \"quantity\"");
    // By now apply() has worked through "pages" and "absent", so a page added by this profile
    // counts and a removed one does not.
    if (!profile.pages().count(field.key()))
        fail(where, "page " + describe(field.key()) + " has no device (it is absent)");
    // Both ranges exclude their end: a 2-byte field at register 10 covers 10 and 11, so a counter
    // at 11 overlaps it and one at 12 does not.
    auto overlaps = [&](PageKey key, unsigned reg, unsigned width) {
        return key == field.key() && reg < field.reg() + field.width() && field.reg() < reg + width;
    };
    // Counters that this profile removed with step 0 are already gone from the list, so a varying
    // field can take their place.
    for (const Counter& c : profile.counters())
        if (overlaps(c.key, c.reg, c.width))
            fail(where, fieldText(field) + " overlaps the counter at register " + Hex::byte(c.reg) +
                            " (remove it with \"step\": 0)");
    for (VaryingField& other : profile.varying()) {
        // Entries that agree in page, register and format collect their variations in one field.
        // The same register in another format goes on to the overlap test below.
        if (other.key() == field.key() && other.reg() == field.reg() && other.format() == field.format()) {
            other.variations().push_back(v);
            return;
        }
        if (overlaps(other.key(), other.reg(), other.width()))
            fail(where, fieldText(field) + " overlaps the varying field at " + fieldText(other) +
                            " (entries on one field give the same register, width and format)");
    }
    field.variations().push_back(v);
    profile.varying().push_back(field);
}

} // namespace

Profile Profile::builtIn(Board board) { return DefaultProfile::build(board); }

Profile Profile::fromFile(Board board, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ProfileError("profile " + path + ": cannot open the file");
    std::ostringstream text;
    // An empty file yields an empty text, which the JSON parser then reports as an error.
    text << in.rdbuf();
    if (in.bad())
        throw ProfileError("profile " + path + ": cannot read the file");
    // Starting from the built-in contents, a profile need only name what differs.
    Profile profile = builtIn(board);
    profile.apply(text.str(), "profile " + path);
    return profile;
}

void Profile::apply(const std::string& jsonText, const std::string& origin)
{
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        // The parser's exception becomes a ProfileError, so a syntax error and a bad value reach
        // the caller as the same type.
        fail(origin, std::string("JSON error: ") + e.what());
    }
    requireObject(root, origin);
    checkKeys(root, {"board", "description", "pages", "absent", "segments", "words", "counters", "seed", "varying"},
              origin);

    Profile next = *this;
    if (root.contains("board")) {
        const json& b = root["board"];
        auto board = b.is_string() ? BoardInfo::fromName(b.get<std::string>()) : std::nullopt;
        if (!board)
            fail(origin, "\"board\" must be one of " + BoardInfo::allNames());
        // The member is optional, but once given it must match: a profile for one board is not
        // applied to another.
        if (*board != board_)
            fail(origin, "the profile is for board " + BoardInfo::name(*board) + ", but the simulator plays " +
                             BoardInfo::name(board_));
    }
    if (root.contains("description") && !root["description"].is_string())
        fail(origin, "\"description\" must be a text");

    // "pages" and "absent" at the top level belong to segment 0, the one used on boards without a
    // bus multiplexer.
    applySection(next, 0, root, origin);

    if (root.contains("segments")) {
        const json& segments = root["segments"];
        std::string where = origin + ": segments";
        if (!hasSegments(board_))
            fail(where, "board " + BoardInfo::name(board_) + " has no bus segments");
        requireObject(segments, where);
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            // Segment "00" is the same segment as the top level. It is applied after it, so its
            // registers win where both set one.
            auto segment = byteKeyText(it.key(), where, "segment");
            std::string at = origin + ": segment " + Hex::byte(segment);
            requireObject(it.value(), at);
            checkKeys(it.value(), {"pages", "absent"}, at);
            applySection(next, segment, it.value(), at);
        }
    }

    if (root.contains("words")) {
        const json& words = root["words"];
        std::string where = origin + ": words";
        requireObject(words, where);
        std::string known = wordNames(board_);
        for (auto it = words.begin(); it != words.end(); ++it) {
            // A word name is one letter. Without the size test a key such as "it" would pass on
            // its first letter.
            if (it.key().size() != 1 || known.find(it.key()[0]) == std::string::npos)
                fail(where, "unknown word '" + it.key() + "' for board " + BoardInfo::name(board_) + " (known: " +
                                known + ")");
            char word = it.key()[0];
            std::string at = origin + ": word " + it.key();
            // Null takes the word away, whereas an array or text sets its bytes anew.
            if (it.value().is_null()) {
                next.removeWord(word);
                continue;
            }
            Bytes b = bytes(it.value(), at);
            // Where the board fixes a length it must match exactly, for example 12 bytes for word
            // t on the Wqn2. The limit of 256 below therefore only matters for words without a
            // fixed length.
            auto length = wordLength(board_, word);
            if (length && b.size() != *length)
                fail(at, "wrong length: the pages read " + std::to_string(*length) + " bytes, this one has " +
                             std::to_string(b.size()));
            if (b.size() > 256)
                fail(at, "wrong length: at most 256 bytes");
            next.setWord(word, b);
        }
    }

    if (root.contains("counters")) {
        const json& counters = root["counters"];
        std::string where = origin + ": counters";
        if (!counters.is_array())
            fail(where, "expected an array, not " + typeName(counters));
        for (std::size_t i = 0; i < counters.size(); ++i)
            next.setCounter(counter(counters[i], board_, origin + ": counter " + std::to_string(i)));
    }

    // This covers the built-in counters too, even when the profile has no "counters" member:
    // whoever marks a page absent must also remove the counters on it with step 0.
    for (const Counter& c : next.counters_)
        if (!next.pages_.count(c.key))
            fail(origin, "counter at register " + Hex::byte(c.reg) + " of page " + describe(c.key) +
                             ": the page has no device (it is absent)");

    if (root.contains("seed")) {
        const json& seed = root["seed"];
        // The unsigned test comes first so that seeds above the range of long long are accepted
        // without the signed conversion, which would make them look negative.
        if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<long long>() >= 0))
            fail(origin, "\"seed\" must be an integer from 0 up");
        next.seed_ = seed.get<std::uint64_t>();
    }

    if (root.contains("varying")) {
        const json& varying = root["varying"];
        if (!varying.is_array())
            fail(origin + ": varying", "expected an array, not " + typeName(varying));
        for (std::size_t i = 0; i < varying.size(); ++i)
            addVarying(next, varying[i], i, origin + ": varying " + std::to_string(i));
    }

    *this = std::move(next);
}

void Profile::patch(PageKey key, std::uint8_t reg, const Bytes& bytes)
{
    // A page that does not exist yet is created with all registers at 0, so patching one register
    // of a new page also defines the other 255.
    Page& page = pages_.try_emplace(key, Page{}).first->second;
    // Bytes that would land past register FF are left out. applyPages refuses such input
    // beforehand, so this bound protects the page in direct calls.
    for (std::size_t i = 0; i < bytes.size() && reg + i < page.size(); ++i)
        page[reg + i] = bytes[i];
}

// Each character is one allowed word name; apply() searches this text and also prints it in its
// error message.
std::string Profile::wordNames(Board board)
{
    return BoardInfo::family(board) == Family::Model386 ? "i" : "itz";
}

std::optional<std::size_t> Profile::wordLength(Board board, char word)
{
    if (board == Board::Wqn2 && word == 'i')
        return 7;
    if (board == Board::Wqn2 && word == 't')
        return 12;
    if (board == Board::Mcx && word == 'i')
        return 63;
    // No value means that the length is not fixed, and apply() then only enforces its upper limit.
    return std::nullopt;
}

void Profile::setCounter(const Counter& counter)
{
    // Width is not part of the comparison, so a 1-byte counter replaces a 2-byte one that starts
    // at the same register.
    auto same = [&](const Counter& c) { return c.key == counter.key && c.reg == counter.reg; };
    counters_.erase(std::remove_if(counters_.begin(), counters_.end(), same), counters_.end());
    // The old counter is gone by this point, so step 0 amounts to a removal, and to nothing at all
    // when there was no counter.
    if (counter.step != 0)
        counters_.push_back(counter);
}

// Leaves the profile unchanged, so a further call gives a fresh bank with the same starting
// contents.
RegisterBank Profile::makeBank() const
{
    RegisterBank bank;
    for (const auto& [key, page] : pages_)
        bank.setPage(key, page);
    for (const auto& [name, bytes] : words_)
        bank.setWord(name, bytes);
    for (const Counter& c : counters_)
        bank.setCounter(c);
    for (const VaryingField& f : varying_)
        bank.addVarying(f);
    bank.setSeed(seed_);
    // The steps above copy contents; only this one depends on the board itself, which selects the
    // write handlers.
    WriteHandlers::install(board_, bank);
    return bank;
}

} // namespace modsim
