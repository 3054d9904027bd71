/*
 * Turns each module's decoded samples into finished text lines and joins these when a scrape asks.
 * set() writes one text per family, indexed as in families(), and setCounters() stores the up
 * flag, read counts and last reply beside them. render() walks the families and, within each, the
 * modules. All three share modules_ under mutex_, and either setter may come first, since both
 * create a missing entry.
 */
#include "metricsregistry.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace varencli {

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void appendHeader(std::string& out, const char* name, const char* type, const char* help)
{
    out.append("# HELP ").append(name).append(1, ' ').append(help);
    out.append("\n# TYPE ").append(name).append(1, ' ').append(type).append(1, '\n');
}

// A family's index in families(), or -1.
int familyIndex(const std::string& name)
{
    // Built once, on the first call. The keys only view the characters behind Family::name, so
    // these must stay in place for as long as families are looked up.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        const auto& list = MetricsRegistry::families();
        for (std::size_t i = 0; i < list.size(); ++i)
            map.emplace(list[i].name, static_cast<int>(i));
        return map;
    }();
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

} // namespace

// A single pass, so a backslash added here is not escaped again: the three characters a"b become
// the four a\"b.
std::string MetricsRegistry::escape(const std::string& value)
{
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '"')
            text += "\\\"";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

void MetricsRegistry::appendNumber(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        // As printf's %.10g writes it.
        char text[32];
        // Ten significant digits: 0.25 stays 0.25, while 12345678901 becomes 1.23456789e+10. With
        // sign, point and exponent such a text has at most 17 characters, so the buffer suffices
        // and result.ec is not checked.
        const auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 10);
        out.append(text, result.ptr);
    }
}

std::string MetricsRegistry::number(double value)
{
    std::string text;
    appendNumber(text, value);
    return text;
}

// Two labels give {a="1",b="2"}, none give an empty string, so a bare name is followed directly by
// its value. Only the values are escaped; label names go in as they are.
std::string MetricsRegistry::labelText(const Labels& labels)
{
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i)
        text.append(i ? "," : "{").append(labels[i].first).append("=\"").append(escape(labels[i].second)).append(1, '"');
    if (!text.empty())
        text += '}';
    return text;
}

void MetricsRegistry::set(const std::string& module, const Labels& moduleLabels, std::vector<Sample> samples)
{
    // Written here, outside the lock: a scrape meanwhile renders the old lines.
    std::vector<std::string> lines(families().size());
    for (auto& sample : samples) {
        // A sample of an unknown family is dropped without notice; the others are still written.
        const int family = familyIndex(sample.family);
        if (family < 0)
            continue;
        sample.labels.insert(sample.labels.begin(), moduleLabels.begin(), moduleLabels.end());
        std::string& out = lines[static_cast<std::size_t>(family)];
        out.append(sample.family).append(labelText(sample.labels)).append(1, ' ');
        appendNumber(out, sample.value);
        out += '\n';
    }
    std::string labels = labelText(moduleLabels);
    // Only the map lookup and two moves happen under the lock. A module first seen here starts
    // with default counters, so it renders as down until setCounters() runs.
    std::lock_guard<std::mutex> lock(mutex_);
    Module& m = modules_[module];
    m.labels = std::move(labels);
    m.lines = std::move(lines);
}

void MetricsRegistry::setCounters(const std::string& module, const Labels& moduleLabels, const Counters& counters)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Module& m = modules_[module];
    // Fills the labels of a module that set() has not yet described, such as one that never
    // answered. Once they are non-empty, the labels passed here are ignored and only set()
    // replaces them.
    if (m.labels.empty())
        m.labels = labelText(moduleLabels);
    m.counters = counters;
}

std::string MetricsRegistry::render() const
{
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    {
        // Held for the whole walk, so no module changes halfway through a scrape. One may still
        // fall between a module's set() and setCounters() calls.
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t size = 4096;
        for (const auto& [name, module] : modules_)
            for (const auto& lines : module.lines)
                size += lines.size() + 256;
        out.reserve(size);
        const auto sample = [&out](const char* name, const std::string& labels, double value) {
            out.append(name).append(labels).append(1, ' ');
            appendNumber(out, value);
            out += '\n';
        };
        const struct {
            const char* name;
            const char* type;
            const char* help;
            double (*value)(const Counters&);
        } counters[] = {
            {"varen_up", "gauge", "1 while the module answers, 0 while its port is missing or it does not answer.",
             [](const Counters& c) { return c.up ? 1.0 : 0.0; }},
            {"varen_reads_total", "counter", "Register reads sent to the module.",
             [](const Counters& c) { return static_cast<double>(c.reads); }},
            {"varen_read_failures_total", "counter",
             "Reads that got no answer, COMMAND FAILED, or a data line that is not hex bytes.",
             [](const Counters& c) { return static_cast<double>(c.failedReads); }},
        };
        if (!modules_.empty())
            for (const auto& family : counters) {
                appendHeader(out, family.name, family.type, family.help);
                for (const auto& [name, module] : modules_)
                    sample(family.name, module.labels, family.value(module.counters));
            }
        const auto& list = families();
        for (std::size_t f = 0; f < list.size(); ++f) {
            bool header = false;
            for (const auto& [name, module] : modules_) {
                // A module known only through setCounters() has no lines at all, hence the size
                // check. The header waits for the first module with text, so a family without
                // samples leaves no trace.
                if (f >= module.lines.size() || module.lines[f].empty())
                    continue;
                if (!header)
                    appendHeader(out, list[f].name, list[f].type, list[f].help);
                header = true;
                out += module.lines[f];
            }
        }
        if (!modules_.empty()) {
            appendHeader(out, "varen_last_reply_age_seconds", "gauge",
                         "Seconds since the module's last good reply (+Inf before its first).");
            // One reading serves all modules. Being wall time it can be set back: with a last
            // reply at 1000 and now at 998, the age is written as 0, not -2.
            const double now = nowSeconds();
            for (const auto& [name, module] : modules_)
                sample("varen_last_reply_age_seconds", module.labels,
                       module.counters.lastReply > 0 ? std::max(0.0, now - module.counters.lastReply) : INFINITY);
        }
    }
    appendHeader(out, "varen_scrape_duration_seconds", "gauge", "Time the exporter took to write this answer.");
    out += "varen_scrape_duration_seconds ";
    // The start was taken before the lock, so this includes any wait for a setter.
    appendNumber(out, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    out += '\n';
    return out;
}

} // namespace varencli

