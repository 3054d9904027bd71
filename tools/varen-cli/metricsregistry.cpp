#include "metricsregistry.h"

#include <boost/format.hpp>

#include <chrono>
#include <cmath>
#include <sstream>

namespace varencli {

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void writeSample(std::ostringstream& out, const std::string& name, const MetricsRegistry::Labels& labels,
                 double value)
{
    out << name;
    if (!labels.empty()) {
        out << '{';
        for (std::size_t i = 0; i < labels.size(); ++i)
            out << (i ? "," : "") << labels[i].first << "=\"" << MetricsRegistry::escape(labels[i].second) << '"';
        out << '}';
    }
    out << ' ' << MetricsRegistry::number(value) << '\n';
}

void writeHeader(std::ostringstream& out, const char* name, const char* type, const char* help)
{
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

} // namespace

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

std::string MetricsRegistry::number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    return (boost::format("%.10g") % value).str();
}

void MetricsRegistry::set(const std::string& module, const Labels& moduleLabels, std::vector<Sample> samples)
{
    for (auto& sample : samples)
        sample.labels.insert(sample.labels.begin(), moduleLabels.begin(), moduleLabels.end());
    std::lock_guard<std::mutex> lock(mutex_);
    Module& m = modules_[module];
    m.labels = moduleLabels;
    m.samples = std::move(samples);
}

void MetricsRegistry::setCounters(const std::string& module, const Labels& moduleLabels, const Counters& counters)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Module& m = modules_[module];
    if (m.labels.empty())
        m.labels = moduleLabels;
    m.counters = counters;
}

std::string MetricsRegistry::render() const
{
    const auto start = std::chrono::steady_clock::now();
    std::ostringstream out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
                writeHeader(out, family.name, family.type, family.help);
                for (const auto& [name, module] : modules_)
                    writeSample(out, family.name, module.labels, family.value(module.counters));
            }
        for (const Family& family : families()) {
            bool header = false;
            for (const auto& [name, module] : modules_)
                for (const Sample& sample : module.samples) {
                    if (sample.family != family.name)
                        continue;
                    if (!header)
                        writeHeader(out, family.name, family.type, family.help);
                    header = true;
                    writeSample(out, family.name, sample.labels, sample.value);
                }
        }
        if (!modules_.empty()) {
            writeHeader(out, "varen_last_reply_age_seconds", "gauge",
                        "Seconds since the module's last good reply (+Inf before its first).");
            const double now = nowSeconds();
            for (const auto& [name, module] : modules_)
                writeSample(out, "varen_last_reply_age_seconds", module.labels,
                            module.counters.lastReply > 0 ? std::max(0.0, now - module.counters.lastReply) : INFINITY);
        }
    }
    writeHeader(out, "varen_scrape_duration_seconds", "gauge", "Time the exporter took to write this answer.");
    writeSample(out, "varen_scrape_duration_seconds", {},
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return out.str();
}

} // namespace varencli

