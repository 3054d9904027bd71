/*
 * Turns one round of a module's answers into Prometheus samples and the list of commands for the
 * next round. decode() clears the board's script engine, stores the answers, takes the report from
 * it, drops the cards not yet read and hands the rest to reportSamples(). Engines are built on
 * first use and kept in families_ between rounds. The metric names are declared in
 * MetricsRegistry::families() and put together again from the same parts when samples are made, so
 * the two sides must be changed together.
 */
#include "statusmetrics.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace varencli {

using nlohmann::json;
using Sample = MetricsRegistry::Sample;
using Labels = MetricsRegistry::Labels;

namespace {

const char* const ReportScript = "scripts/status-report.js";
// These serve both as keys in a measurement's limits and as parts of the metric names, here and in
// families().
const char* const Limits[] = {"low_alarm", "high_alarm", "low_warning", "high_warning"};

// A measurement's unit: the metric name's suffix and the factor to base units.
struct Unit {
    // Compared exactly with the report's unit text.
    const char* text;
    const char* suffix;
    // Multiplies values and limits alike: a bias of 35 mA becomes 0.035 amperes.
    double factor;
};
const Unit Units[] = {
    {"V", "volts", 1}, {"\u00b0C", "celsius", 1}, {"mA", "amperes", 0.001}, {"dB", "db", 1}, {"dBm", "dbm", 1},
};

// Null for a missing or unlisted unit; measurement() then adds nothing at all, not even the
// verdict.
const Unit* unitOf(const json& measurement)
{
    const auto unit = measurement.value("unit", std::string());
    for (const auto& u : Units)
        if (unit == u.text)
            return &u;
    return nullptr;
}

// Null, text and other non-numbers give nullopt, so that an unknown value yields no sample instead
// of a zero.
std::optional<double> numberOf(const json& value)
{
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

// What a board, its optical module, rail or link is, as labels.
Labels boardLabels(const json& board)
{
    Labels labels;
    // The null default makes a missing side and one that is not text come out the same: no label.
    if (board.value("side", json()).is_string())
        labels.emplace_back("side", board["side"].get<std::string>());
    if (board.value("position", json()).is_string())
        labels.emplace_back("slot", board["position"].get<std::string>());
    labels.emplace_back("kind", board.value("kind", std::string()));
    return labels;
}

// Takes the labels by value, so the caller's set stays as it was and can be extended again for the
// next rail or sensor.
Labels with(Labels labels, const char* name, const std::string& value)
{
    labels.emplace_back(name, value);
    return labels;
}

// Collects the samples of one report in the order they are added. Its methods leave out what the
// report does not know rather than invent a value.
class Samples {
public:
    void add(const std::string& family, Labels labels, double value) { list.push_back({family, std::move(labels), value}); }
    // Only a real boolean gives a sample; null, the callers' default for a missing key, adds none,
    // so unknown is not shown as 0.
    void flag(const std::string& family, const Labels& labels, const json& value)
    {
        if (value.is_boolean())
            add(family, labels, value.get<bool>() ? 1 : 0);
    }
    // base: "varen_supply" → varen_supply_volts and its limits.
    void measurement(const std::string& base, const Labels& labels, const json& m)
    {
        const Unit* unit = unitOf(m);
        if (!unit)
            return;
        const std::string suffix = std::string("_") + unit->suffix;
        // A number wins over no_light. Without one, no_light gives minus infinity, which is what
        // zero power is on a logarithmic scale. The suffix comes last: varen_supply in V becomes
        // varen_supply_volts.
        if (const auto value = numberOf(m["value"]))
            add(base + suffix, labels, *value * unit->factor);
        else if (m.value("no_light", false))
            add(base + suffix, labels, -INFINITY);
        // The limit's name goes between base and unit, as in varen_supply_low_alarm_volts. A limit
        // that is not a number is passed over by itself.
        if (m.value("limits", json()).is_object())
            for (const char* limit : Limits)
                if (const auto value = numberOf(m["limits"][limit]))
                    add(base + "_" + limit + suffix, labels, *value * unit->factor);
        // The status name has no unit. A missing or unlisted verdict finds no entry and adds no
        // sample.
        static const std::map<std::string, double> Verdicts{{"ok", 0}, {"warning", 1}, {"alarm", 2}, {"off", -1}};
        const auto verdict = Verdicts.find(m.value("verdict", json()).is_string() ? m["verdict"].get<std::string>() : "");
        if (verdict != Verdicts.end())
            add(base + "_status", labels, verdict->second);
    }

    std::vector<Sample> list;
};

// The measured quantities and their families' help texts.
struct Quantity {
    const char* base;
    const char* unit;
    const char* help;
};
// Base and unit must give the names that measurement() builds: the base is the one reportSamples()
// passes, the unit a suffix from Units.
const Quantity Quantities[] = {
    {"varen_supply", "volts", "Supply rail voltage of a board"},
    {"varen_temperature", "celsius", "Temperature of a board"},
    {"varen_optical_temperature", "celsius", "Optical module temperature"},
    {"varen_optical_supply", "volts", "Optical module supply voltage"},
    {"varen_optical_bias", "amperes", "Optical module laser bias current"},
    {"varen_optical_tx_power", "dbm", "Optical module transmit power (-Inf: no light)"},
    {"varen_optical_rx_power", "dbm", "Optical module receive power (-Inf: no light)"},
};
// A reading may come in any of the listed units, and the unit is part of the name, so there is one
// entry for each suffix in Units.
const Quantity Readings[] = {
    {"varen_reading", "volts", "Another reading of a board"},
    {"varen_reading", "celsius", "Another reading of a board"},
    {"varen_reading", "amperes", "Another reading of a board"},
    {"varen_reading", "db", "Another reading of a board"},
    {"varen_reading", "dbm", "Another reading of a board"},
};

} // namespace

const std::vector<MetricsRegistry::Family>& MetricsRegistry::families()
{
    // Built once, on the first call; later calls return the same list.
    static const std::vector<Family> list = [] {
        static std::vector<std::string> names, helps; // the texts the families point at
        // The families keep c_str() pointers into these strings, so the vectors must not
        // reallocate: moving a short string moves its characters too. Seven quantities with six
        // names each, five readings and one status make 48, well within 256. Raise the reserve
        // before the tables outgrow it.
        names.reserve(256);
        helps.reserve(256);
        std::vector<Family> families{
            {"varen_board_identifies", "gauge", "0 while the board does not identify as the board family configured."},
            {"varen_board_present", "gauge", "1 when the board or card is fitted."},
            {"varen_board_info", "gauge", "Identity of a board or card (always 1)."},
            {"varen_optical_fitted", "gauge", "1 when the optical module is fitted."},
            {"varen_optical_info", "gauge", "Identity of an optical module (always 1)."},
            {"varen_link_loss_db", "gauge", "Optical loss from one board's transmitter to the other's receiver."},
            {"varen_link_alarm", "gauge", "1 while the link's direction shows an alarm."},
            {"varen_link_up", "gauge", "1 while the link is up."},
            {"varen_link_fault", "gauge", "1 while the link reports a fault."},
            {"varen_link_losses_total", "counter", "Times the link was lost, as the board counts them."},
            {"varen_link_crc_errors_total", "counter", "CRC errors on the link, as the board counts them."},
        };
        // With limits, a quantity gives six families: the value, four limits and the verdict.
        // varen_optical_bias yields varen_optical_bias_amperes,
        // varen_optical_bias_low_alarm_amperes and its like, and varen_optical_bias_status.
        const auto addQuantity = [&](const Quantity& q, bool withLimits) {
            names.push_back(std::string(q.base) + "_" + q.unit);
            helps.push_back(std::string(q.help) + ", in " + q.unit + ".");
            families.push_back({names.back().c_str(), "gauge", helps.back().c_str()});
            if (!withLimits)
                return;
            for (const char* limit : Limits) {
                names.push_back(std::string(q.base) + "_" + limit + "_" + q.unit);
                std::string text = limit;
                // Only the help text gets the spaces, "low alarm"; the metric name keeps its
                // underscore.
                std::replace(text.begin(), text.end(), '_', ' ');
                helps.push_back(std::string(q.help) + ": the " + text + " limit the module reports, in " + q.unit + ".");
                families.push_back({names.back().c_str(), "gauge", helps.back().c_str()});
            }
            names.push_back(std::string(q.base) + "_status");
            helps.push_back(std::string(q.help) + ": its verdict as the pages show it (0 ok, 1 warning, 2 alarm, -1 off).");
            families.push_back({names.back().c_str(), "gauge", helps.back().c_str()});
        };
        for (const auto& q : Quantities)
            addQuantity(q, true);
        for (const auto& q : Readings)
            addQuantity(q, false);
        // Added once by hand, since the name has no unit and each of the five readings would
        // otherwise declare it again.
        names.push_back("varen_reading_status");
        helps.push_back("Another reading of a board: its verdict (0 ok, 1 warning, 2 alarm, -1 off).");
        families.push_back({names.back().c_str(), "gauge", helps.back().c_str()});
        return families;
    }();
    return list;
}

// Walks the report from the link between the boards down to each board's rails, sensors, optics
// and links. Labels grow on the way down, so a part's samples carry its board's side, slot and
// kind.
std::vector<Sample> StatusMetrics::reportSamples(const json& report)
{
    Samples s;
    s.flag("varen_board_identifies", {}, report.value("identifies", json()));
    if (report.value("link", json()).is_object())
        for (const char* direction : {"outbound", "inbound"}) {
            // A direction the report lacks becomes an empty object, and both tests below then add
            // nothing.
            const json d = report["link"].value(direction, json::object());
            const Labels labels{{"direction", direction}};
            if (const auto loss = numberOf(d.value("loss_db", json())))
                s.add("varen_link_loss_db", labels, *loss);
            // Any status text other than "alarm" counts as 0; without a text there is no sample.
            if (d.value("status", json()).is_string())
                s.add("varen_link_alarm", labels, d["status"] == "alarm" ? 1 : 0);
        }
    for (const json& board : report.value("boards", json::array())) {
        const Labels labels = boardLabels(board);
        s.flag("varen_board_present", labels, board.value("present", json()));
        // A board that is not fitted is reported by its present flag alone.
        if (!board.value("present", false))
            continue;
        Labels info = labels;
        const json identity = board.value("identity", json::object());
        // The identity travels in the labels and the sample's value is just 1. Numbers are written
        // as JSON text; null, booleans and nested values are left out.
        for (const auto& [key, value] : identity.items())
            if (value.is_string() || value.is_number())
                info.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
        s.add("varen_board_info", info, 1);
        for (const json& rail : board.value("rails", json::array()))
            s.measurement("varen_supply", with(labels, "rail", rail.value("name", "")), rail);
        for (const json& t : board.value("temperatures", json::array()))
            s.measurement("varen_temperature", with(labels, "sensor", t.value("name", "")), t);
        for (const json& reading : board.value("readings", json::array()))
            s.measurement("varen_reading", with(labels, "reading", reading.value("name", "")), reading);
        for (const json& optic : board.value("optical_modules", json::array())) {
            const Labels o = with(labels, "optic", optic.value("name", ""));
            s.flag("varen_optical_fitted", o, optic.value("fitted", json()));
            // As with boards, an optic that is not fitted gives its flag and no identity or
            // measurements.
            if (!optic.value("fitted", false))
                continue;
            Labels identity = o;
            for (const char* key : {"vendor", "part_number", "serial_number", "date_code", "wavelength_nm"}) {
                const json v = optic.value(key, json());
                if (v.is_string() || v.is_number())
                    identity.emplace_back(key, v.is_string() ? v.get<std::string>() : v.dump());
            }
            s.add("varen_optical_info", identity, 1);
            // Each key completes a base name listed in Quantities: tx_power in dBm ends up as
            // varen_optical_tx_power_dbm.
            for (const char* q : {"temperature", "supply", "bias", "tx_power", "rx_power"})
                if (optic.value(q, json()).is_object())
                    s.measurement(std::string("varen_optical_") + q, o, optic[q]);
        }
        for (const json& link : board.value("links", json::array())) {
            const Labels l = with(labels, "link", link.value("name", ""));
            s.flag("varen_link_up", l, link.value("up", json()));
            s.flag("varen_link_fault", l, link.value("fault", json()));
            // The board's own running counts are passed on unchanged; nothing is added up here.
            if (const auto n = numberOf(link.value("loss_count", json())))
                s.add("varen_link_losses_total", l, *n);
            if (const auto n = numberOf(link.value("crc_errors", json())))
                s.add("varen_link_crc_errors_total", l, *n);
        }
    }
    // The move is needed: a member of a local object is not moved implicitly on return, so the
    // list would be copied.
    return std::move(s.list);
}

void StatusMetrics::withoutUnreadCards(json& report, const std::vector<std::string>& cardReads,
                                       const std::vector<ModulePoller::Round::Answer>& answers)
{
    // Success is not looked at: a command that was answered with a failure still counts as read.
    std::set<std::string> answered;
    for (const auto& answer : answers)
        answered.insert(answer.command);
    json& boards = report["boards"];
    if (!boards.is_array())
        return;
    std::vector<std::size_t> cards; // indices of the report's cards
    // A text position is what marks a card; boards without one are never taken out.
    for (std::size_t i = 0; i < boards.size(); ++i)
        if (boards[i].value("position", json()).is_string())
            cards.push_back(i);
    // The report lists the cards the stack holds in the order the reads of
    // their status pages go out; should the two ever differ, a card counts
    // as read only once all of them are.
    const bool allRead = std::all_of(cardReads.begin(), cardReads.end(),
                                     [&](const std::string& read) { return answered.count(read) != 0; });
    // Goes from the last card to the first, because erasing shifts what follows: with cards at 1,
    // 2 and 3, removing 3 leaves 1 and 2 valid. When the counts agree, card k belongs to read k.
    for (std::size_t k = cards.size(); k-- > 0;) {
        const bool read = cards.size() == cardReads.size() ? answered.count(cardReads[k]) != 0 : allRead;
        if (!read)
            boards.erase(cards[k]);
    }
}

// Finds the board's engine or builds it. It is put in the map only when complete, so a script
// error on the way leaves no entry and the next call starts afresh. The reference stays valid when
// other boards are added, as std::map does not move its elements.
StatusMetrics::Family& StatusMetrics::family(const std::string& board)
{
    auto it = families_.find(board);
    if (it != families_.end())
        return it->second;
    Family f;
    f.js = std::make_unique<PageScripts>(std::vector<std::string>{ReportScript});
    // The report script must be loaded first: it turns the board into the family name and lists
    // the scripts of each stage. All stages are loaded here, as no port is waiting.
    f.name = f.js->call("statusReportFamilyOf", json::array({board})).get<std::string>();
    for (const char* stage : {"common", "plan", "report"})
        for (const auto& script : f.js->call("statusReportScripts", json::array({f.name, stage})))
            f.js->load(script.get<std::string>());
    // The probe list is empty because no probes are sent ahead of this plan.
    f.plan = f.js->call("statusReportPlan", json::array({f.name, json::array()}))["commands"].get<std::vector<std::string>>();
    return families_.emplace(board, std::move(f)).first->second;
}

std::vector<std::string> StatusMetrics::plan(const std::string& board)
{
    return family(board).plan;
}

// The order matters: reset, store, report, then the further commands, which depend on this round's
// answers. On a first round, made of the plan alone, the cards' pages are not read yet; those
// cards are dropped from the samples and their reads are added to nextCommands, so the next round
// can report them.
StatusMetrics::Decoded StatusMetrics::decode(const std::string& board,
                                             const std::vector<ModulePoller::Round::Answer>& answers)
{
    Family& f = family(board);
    // The engine outlives the round, so answers from the last one would otherwise mix with these.
    f.js->call("statusReportReset", json::array({f.name}));
    for (const auto& answer : answers)
        f.js->call("statusReportStore", json::array({f.name, answer.command, answer.success ? answer.data : ""}));
    // detected is false because the board was given by the caller, not found by probing.
    json report = f.js->call("statusReport", json::array({f.name, json{{"detected", false}}}));
    const auto more = f.js->call("statusReportMore", json::array({f.name})).get<std::vector<std::string>>();
    withoutUnreadCards(report, more, answers);
    Decoded decoded;
    decoded.samples = reportSamples(report);
    decoded.nextCommands = f.plan;
    decoded.nextCommands.insert(decoded.nextCommands.end(), more.begin(), more.end());
    return decoded;
}

} // namespace varencli
