#include "monitorcommand.h"

#include "boardfamily.h"
#include "cliprogram.h"
#include "clisession.h"
#include "interruption.h"
#include "pagescripts.h"

#include "channels/portdirectory.h"
#include "gui/trends/trendcsv.h"
#include "gui/trends/trendtext.h"

#include <boost/format.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <regex>
#include <unistd.h>

namespace varencli {

namespace {

// Each reply goes into the store as the window's trend sampler takes it
// (store_datarecvd), with the pages it brought (samplerReplyPages); once
// the sample's replies are in, the series that read those pages are
// sampled (trendSample), the counters' last counts kept between samples
// for their rates.
const char* const SamplerGlue = R"JS(
window.__monitorState = trendNewState();
window.__monitorStore = function (text) { return samplerReplyPages(store_datarecvd(text)); };
window.__monitorSample = function (pages, timeMs) { return trendSample(TREND_FAMILY, pages, timeMs, __monitorState); };
)JS";

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Where the lines go, a whole line a write: nothing waits in a buffer.
class Sink {
public:
    explicit Sink(const std::string& path) : name_(path.empty() ? "standard output" : path)
    {
        if (path.empty())
            return;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw Failure(ExitFileRefused, "cannot write " + path + ": " + std::strerror(errno));
    }
    ~Sink()
    {
        if (fd_ != STDOUT_FILENO)
            ::close(fd_);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // False when the reader of standard output has gone (a closed pipe):
    // the command ends there, as a filter does.
    bool write(const QByteArray& text)
    {
        const char* p = text.constData();
        std::size_t left = std::size_t(text.size());
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EPIPE && fd_ == STDOUT_FILENO)
                return false;
            if (n <= 0)
                throw Failure(ExitFileRefused, "cannot write " + name_ + ": " + std::strerror(errno) +
                                                   " (the lines before this one are kept)");
            p += n;
            left -= std::size_t(n);
        }
        return true;
    }

private:
    int fd_ = STDOUT_FILENO;
    std::string name_;
};

float cell(const nlohmann::json& value)
{
    return value.is_number() ? value.get<float>() : std::numeric_limits<float>::quiet_NaN();
}

// One line of the output: a CSV row (after the header when asked for) or
// a JSON object, the values as the CSV gives them.
QByteArray lineText(TrendCsv& csv, bool jsonLines, bool header, const std::vector<TrendCsv::Column>& columns,
                    const std::vector<std::string>& ids, const std::vector<nlohmann::json>& values, std::int64_t timeMs)
{
    QByteArray line;
    TrendText out(line); // sizes line when it goes
    if (header)
        TrendCsv::header(out, columns);
    if (!jsonLines) {
        std::vector<float> cells(values.size());
        std::transform(values.begin(), values.end(), cells.begin(), cell);
        csv.row(out, timeMs, cells.data(), cells.size());
    } else {
        out.put("{\"time\":\"");
        csv.time(out, timeMs);
        out.put("\",\"t\":");
        out.number(timeMs);
        out.put(",\"values\":{");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i)
                out.put(',');
            out.jsonString(QString::fromStdString(ids[i]));
            out.put(':');
            const float v = cell(values[i]);
            if (std::isfinite(v))
                out.number(v);
            else
                out.put("null");
        }
        out.put("}}\n");
    }
    return QByteArray(out.data(), int(out.size()));
}

} // namespace

std::optional<double> MonitorCommand::parseDuration(const std::string& text)
{
    static const std::regex form(R"(([0-9]+(?:\.[0-9]+)?)([smh]?))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    const double value = std::stod(m[1].str());
    const double scale = m[2] == "h" ? 3600 : m[2] == "m" ? 60 : 1;
    if (!(value > 0))
        return std::nullopt;
    return value * scale;
}

MonitorCommand::Settings MonitorCommand::settings(const boost::program_options::variables_map& options,
                                                  const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError("monitor takes COMn");
    Settings s;
    s.port = args[0];
    if (tdi::PortDirectory::portNumber(s.port) < 0)
        throw UsageError("'" + s.port + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    if (options.count("interval")) {
        const auto interval = parseDuration(options["interval"].as<std::string>());
        if (!interval)
            throw UsageError("--interval takes seconds above 0, such as 1, 0.5 or 10s");
        s.interval = *interval;
    }
    if (options.count("duration")) {
        s.duration = parseDuration(options["duration"].as<std::string>());
        if (!s.duration)
            throw UsageError("--duration takes a time such as 90s, 10m or 2h");
    }
    const std::string format = options.count("format") ? options["format"].as<std::string>() : "csv";
    if (format != "csv" && format != "jsonl")
        throw UsageError("--format is csv or jsonl");
    s.jsonLines = format == "jsonl";
    if (options.count("board")) {
        s.family = BoardFamily::ofName(options["board"].as<std::string>());
        if (s.family.empty())
            throw UsageError("--board is kmx, wqn2 or mcx");
    }
    if (options.count("output"))
        s.output = options["output"].as<std::string>();
    s.limits = options.count("no-limits") == 0;
    return s;
}

MonitorCommand::MonitorCommand(Settings settings) : settings_(std::move(settings)) {}

int MonitorCommand::run(const CliOptions& globals)
{
    try {
        return monitor(globals);
    } catch (const PageScripts::Error& error) {
        throw Failure(ExitModuleFailed, std::string("the pages' scripts failed on the module's replies: ") + error.what());
    } catch (const nlohmann::json::exception& error) {
        throw Failure(ExitModuleFailed, std::string("the pages' scripts gave what the monitor cannot use: ") + error.what());
    }
}

int MonitorCommand::monitor(const CliOptions& globals)
{
    if (globals.model != "372")
        throw UsageError("monitor reads the trend series of the 372 family (372-KMX, 372-WQN2, 372-MCX); "
                         "the 386-PBU has none");
    // A reader of standard output that goes away ends the command through
    // a failed write, not a signal that would leave the port behind.
    std::signal(SIGPIPE, SIG_IGN);
    const Interruption interruption;

    CliSession session(globals);
    // The sample under way is finished after a first Ctrl-C; a second one
    // ends its waits too.
    session.console().stopWhen(&Interruption::secondFlag());
    session.open(settings_.port);
    const std::string family = settings_.family.empty() ? BoardFamily::detect(session) : settings_.family;
    bool answered = settings_.family.empty(); // the module has answered (the board probe did)

    PageScripts scripts({"scripts/trends.js"});
    for (const auto& script : scripts.call("trendScripts", {family}))
        scripts.load(script.get<std::string>());
    // As the window's sampler page of the family (its address tells the
    // runtime which board's replies it stores).
    scripts.evaluate("window.location = { href: " +
                     nlohmann::json("qrc:/html/" + family + "/trend-sampler.html").dump() +
                     " }; window.TREND_FAMILY = " + nlohmann::json(family).dump() + ";");
    scripts.load("scripts/trend-sampler.js");
    scripts.evaluate(SamplerGlue);
    scripts.setStore(nullptr);

    std::vector<std::string> ids;
    std::vector<TrendCsv::Column> columns;
    for (const auto& s : scripts.call("trendSeries", {family})) {
        if (!settings_.limits && s.at("kind") == "limit")
            continue;
        ids.push_back(s.at("id").get<std::string>());
        columns.push_back({QString::fromStdString(s.at("label").get<std::string>()),
                           QString::fromStdString(s.at("unit").get<std::string>())});
    }
    const auto commands = scripts.call("trendCommands", {family}).get<std::vector<std::string>>();

    Sink sink(settings_.output);
    TrendCsv csv;

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.interval));
    const auto start = Clock::now();
    const auto end = settings_.duration
                         ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*settings_.duration))
                         : Clock::time_point::max();
    bool warned = false;
    std::vector<nlohmann::json> values(ids.size());
    for (auto sampleStart = start; sampleStart < end;) {
        const std::int64_t lineTime = nowMs();
        std::fill(values.begin(), values.end(), nullptr);
        nlohmann::json pages = nlohmann::json::array();
        for (const auto& command : commands) {
            const auto reply = session.console().command(command + "\r\n", globals.wait());
            if (!reply) {
                if (session.console().portLost())
                    throw Failure(ExitPortUnavailable, settings_.port +
                                                           " went away (was it unplugged?); the monitor ends, "
                                                           "the lines written so far are kept");
                if (interruption.insisted())
                    return ExitSuccess; // ended in the middle of a sample: no line for it
                if (!answered)
                    throw Failure(ExitNoAnswer, (boost::format("no answer from %s to '%s' within %g s (is the module "
                                                               "on and connected, at --baud %d?)") %
                                                 settings_.port % command % globals.timeout % globals.baud)
                                                    .str());
                if (!warned)
                    std::cerr << "varen-cli: " << settings_.port << " did not answer '" << command << "' within "
                              << globals.timeout << " s; its values are null while it does not answer\n";
                warned = true;
                break; // not the rest of the sample: each would wait as long
            }
            answered = true;
            // The reply text as the module's pages get it: the model line,
            // the command line as sent, the data.
            for (const auto& page : scripts.call("__monitorStore", {"372-KMX\r\n" + command + "\r\n" + reply->data}))
                if (std::find(pages.begin(), pages.end(), page) == pages.end())
                    pages.push_back(page);
        }
        if (!pages.empty()) {
            for (const auto& entry : scripts.call("__monitorSample", {pages, lineTime})) {
                const auto at = std::find(ids.begin(), ids.end(), entry.at(0).get<std::string>());
                if (at != ids.end())
                    values[std::size_t(at - ids.begin())] = entry.at(1);
            }
        }

        // The CSV header goes with the first line: a module that never
        // answers leaves the output empty.
        const QByteArray line = lineText(csv, settings_.jsonLines, !settings_.jsonLines && sampleStart == start,
                                         columns, ids, values, lineTime);
        if (!sink.write(line) || interruption.requested())
            return ExitSuccess;
        // A sample that took longer than the interval is followed at once.
        sampleStart = std::max(sampleStart + interval, Clock::now());
        if (sampleStart >= end || !interruption.sleepUntil(sampleStart))
            return ExitSuccess;
    }
    return ExitSuccess;
}

} // namespace varencli
