// varen-cli monitor against the simulator: the Trends page's series of each
// board in both formats, the interval and duration, a clean end on a
// signal, a module that stops answering for a while, a port that goes away,
// the exit status of each failure, and the test runner's time limit.

#include "clirun.h"
#include "modsimprocess.h"
#include "pagescripts.h"
#include "portholder.h"
#include "spawnprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace clitest;

namespace {

// Runs varen-cli monitor against simulated modules and checks the lines it writes, its error text
// and its exit status. expected() works out, from a fixture of register pages and the pages' trend
// scripts, which series a family has and what one sample holds. parseCsv() and parseJsonLines()
// turn either format into the same Line records, so one set of checks serves both. A test runs the
// program to its end with cli(), or keeps it as a Background while it sends signals or stops the
// simulator. Output files go below the folder in VAREN_TEST_ROOT, which has to be set.
struct Series {
    std::string id, label, unit, kind;
};

// A line of the monitor: its time, and each series' value (nothing for
// none), in the order of the columns.
struct Line {
    // Milliseconds since the epoch, so it compares directly with
    // QDateTime::currentMSecsSinceEpoch().
    std::int64_t t = 0;
    // An empty CSV cell and a JSON null both become nullopt, which lets the tests compare the two
    // formats alike.
    std::vector<std::pair<std::string, std::optional<float>>> values;
    // Looks a value up by series id. An unknown id records a failure as well as returning nullopt;
    // without that, a check that expects no value would pass on a column that is not there.
    std::optional<float> at(const std::string& id) const
    {
        for (const auto& v : values)
            if (v.first == id)
                return v.second;
        ADD_FAILURE() << "no column " << id;
        return std::nullopt;
    }
};

// The family's series, and the sample the pages' decoders make of the
// simulator's built-in registers (tests/gui/html/fixtures, captured from it).
struct Expected {
    // In column order, limit series included; withoutLimits() takes those out for runs with
    // --no-limits.
    std::vector<Series> series;
    // Kept as raw JSON by series id: anything that is not a number means the series has no value.
    std::map<std::string, nlohmann::json> sample;
};

// Gets its answer from the scripts themselves, so the tests hold no list of series that would have
// to follow a change in trends.js.
Expected expected(const std::string& family)
{
    std::ifstream in(VAREN_SOURCE_DIR "/tests/gui/html/fixtures/modsim-stores.json");
    // An unreadable fixture makes parse() throw and an unknown family makes at() throw, so neither
    // passes as an empty set of pages.
    const auto pages = nlohmann::json::parse(in).at("stores").at(family);
    varencli::PageScripts scripts({"scripts/trends.js"});
    // trends.js has to be loaded first, because trendScripts, which names the family's further
    // scripts, is called before any of those is there.
    for (const auto& script : scripts.call("trendScripts", {family}))
        scripts.load(script.get<std::string>());
    // Clearing the store and reading it back gives the starting value that the fixture's pages are
    // written into.
    scripts.setStore(nullptr);
    nlohmann::json store = scripts.store();
    // std::stoi reads the page keys as decimal: "66" goes to index 66, and the JSON library fills
    // any gap below it with null.
    for (const auto& [page, registers] : pages.items())
        store["local"][0][std::stoi(page)] = registers;
    // The local store is a copy, so the pages reach the scripts only when it is set again.
    scripts.setStore(store);
    Expected e;
    // Gathers the pages of all series in turn; a page that two series use is listed twice.
    nlohmann::json all = nlohmann::json::array();
    for (const auto& s : scripts.call("trendSeries", {family})) {
        e.series.push_back({s.at("id"), s.at("label"), s.at("unit"), s.at("kind")});
        for (const auto& p : s.at("pages"))
            all.push_back(p);
    }
    // Each entry is an id and its value. The state is new, so a rate has no earlier count to start
    // from; the tests check rates on their own and do not read them from this sample.
    for (const auto& entry : scripts.call("trendSample", {family, all, 1000, scripts.call("trendNewState")}))
        e.sample[entry.at(0).get<std::string>()] = entry.at(1);
    return e;
}

// Works on its own copy and keeps the order of what is left, which the header and key checks
// depend on.
std::vector<Series> withoutLimits(std::vector<Series> series)
{
    series.erase(std::remove_if(series.begin(), series.end(), [](const Series& s) { return s.kind == "limit"; }),
                 series.end());
    return series;
}

// Keeps empty parts, the last one included: "a,b," gives "a", "b" and "". Empty text gives no
// parts at all.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // std::getline reports no empty part after a final separator, so it is added here. The parsers
    // need it twice: to see that the output ends in a newline, and to count an empty last cell.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Checks the form as well as the value: milliseconds and a numeric offset are required, so a time
// ending in Z fails. For example, 1970-01-01T01:00:00.250+01:00 gives 250.
std::int64_t isoMs(const std::string& text)
{
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << text;
    return QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The lines of a CSV: the header is "time" and each series' label with its
// unit in brackets; lines end CR LF; an empty cell is no value.
std::vector<Line> parseCsv(const std::string& text, const std::vector<Series>& series)
{
    std::vector<Line> lines;
    const auto rows = split(text, '\n');
    EXPECT_FALSE(rows.empty());
    // Output that ends in a newline splits into an empty last part; anything else there is a line
    // cut short.
    EXPECT_EQ(rows.back(), "") << "the last line is not whole";
    std::string header = "time";
    for (const auto& s : series)
        header += "," + s.label + " (" + s.unit + ")";
    // Stops before that last part. Adding to i, and not subtracting from the unsigned size, keeps
    // the bound right when there are no rows.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_TRUE(!rows[i].empty() && rows[i].back() == '\r') << "line " << i << " does not end CR LF";
        const std::string row = rows[i].substr(0, rows[i].size() - 1);
        if (i == 0) {
            EXPECT_EQ(row, header);
            continue;
        }
        // Commas are split without regard to quotes, so this holds only while cells are plain
        // times and numbers.
        const auto cells = split(row, ',');
        EXPECT_EQ(cells.size(), series.size() + 1) << row;
        // EXPECT_EQ does not leave the function, so a row of the wrong width is skipped here
        // before the loop below indexes its cells.
        if (cells.size() != series.size() + 1)
            continue;
        Line line;
        line.t = isoMs(cells[0]);
        // A CSV row carries no ids: the value in cell k + 1 belongs to series k, because cell 0 is
        // the time.
        for (std::size_t k = 0; k < series.size(); ++k)
            line.values.emplace_back(series[k].id, cells[k + 1].empty() ? std::nullopt
                                                                        : std::optional<float>(std::stof(cells[k + 1])));
        lines.push_back(line);
    }
    return lines;
}

// JSON lines: {"time": ISO text, "t": ms, "values": {id: number or null}}.
std::vector<Line> parseJsonLines(const std::string& text, const std::vector<Series>& series)
{
    std::vector<Line> lines;
    const auto rows = split(text, '\n');
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "") << "the last line is not whole";
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        // ordered_json keeps the keys as they stand in the text. Plain json would sort them, and
        // the check of the column order below would say nothing about the output.
        const auto j = nlohmann::ordered_json::parse(rows[i]);
        Line line;
        line.t = j.at("t").get<std::int64_t>();
        // Both forms of the time have to name the same millisecond.
        EXPECT_EQ(isoMs(j.at("time")), line.t);
        std::vector<std::string> keys;
        for (const auto& [id, v] : j.at("values").items()) {
            keys.push_back(id);
            line.values.emplace_back(id, v.is_null() ? std::nullopt : std::optional<float>(v.get<float>()));
        }
        std::vector<std::string> ids;
        for (const auto& s : series)
            ids.push_back(s.id);
        // Compares order as well as content, so a series that is missing, extra or out of place
        // fails.
        EXPECT_EQ(keys, ids) << "line " << i;
        lines.push_back(line);
    }
    return lines;
}

// Counts newlines, so a line still being written does not count, while the header of a CSV does.
std::size_t lineCount(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

// Each case starts a simulator of its own and runs the monitor for one second. The checks then go
// from the run itself to the times of the lines and at last to each value.
TEST(VarenCliMonitor, EachBoardsLinesAreItsTrendSeriesInEitherFormat)
{
    // FILE stands for a path that is put in when the arguments are built. A case without --format
    // expects CSV, and one without --board leaves the program to find the family itself.
    const struct Case {
        std::vector<std::string> modsim;
        std::string family;
        std::vector<std::string> options;
    } cases[] = {
        {{"--board", "kmx", "--profile", VAREN_MODSIM_PROFILES "/kmx-all-cards.json"}, "372-KMX", {"--format", "csv"}},
        {{"--board", "kmx", "--profile", VAREN_MODSIM_PROFILES "/kmx-all-cards.json"}, "372-KMX",
         {"--format", "jsonl", "--board", "kmx", "--no-limits"}},
        {{"--board", "wqn2"}, "372-WQN2", {"--format", "jsonl"}},
        {{"--board", "wqn2"}, "372-WQN2", {"--no-limits"}},
        {{"--board", "mcx"}, "372-MCX", {"--format", "csv", "--output", "FILE"}},
        {{"--board", "mcx"}, "372-MCX", {"--format", "jsonl", "--board", "mcx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + " " + ::testing::PrintToString(c.options));
        testsupport::ModsimProcess modsim(c.modsim);
        const std::string file = std::string(std::getenv("VAREN_TEST_ROOT")) + "/samples";
        std::vector<std::string> args{"monitor", "--interval", "0.3", "--duration", "1s"};
        for (const auto& o : c.options)
            args.push_back(o == "FILE" ? file : o);
        args.push_back(modsim.portName());
        const auto before = QDateTime::currentMSecsSinceEpoch();
        const CliRun run = cli(args);
        const auto after = QDateTime::currentMSecsSinceEpoch();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        Expected e = expected(c.family);
        if (std::find(c.options.begin(), c.options.end(), "--no-limits") != c.options.end())
            e.series = withoutLimits(e.series);
        const bool toFile = std::find(c.options.begin(), c.options.end(), "FILE") != c.options.end();
        // With --output the samples go to the file alone, so standard output has to stay empty.
        const std::string text = toFile ? slurp(file) : run.out;
        if (toFile) {
            EXPECT_EQ(run.out, "");
        }
        const bool json = std::find(c.options.begin(), c.options.end(), "jsonl") != c.options.end();
        const auto lines = json ? parseJsonLines(text, e.series) : parseCsv(text, e.series);

        // A sample every 0.3 s for a second: never ahead of that schedule,
        // none begun after it. A sample's time is when its reads began, so a
        // late wake-up on a busy machine moves it later, never earlier: the
        // i-th is at least i intervals after the program was started.
        ASSERT_GE(lines.size(), 2u) << text;
        // Samples due at 0, 0.3, 0.6 and 0.9 s fit into the second, hence four at most. Only two
        // are demanded, which leaves room for a slow machine.
        EXPECT_LE(lines.size(), 4u) << text;
        EXPECT_GE(lines.front().t, before);
        EXPECT_LE(lines.back().t, after);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_GT(lines[i].t, lines[i - 1].t) << "line " << i;
            EXPECT_GE(lines[i].t - before, std::int64_t(300 * i)) << "line " << i;
        }
        // The span between first and last line stays below the 1000 ms of --duration.
        EXPECT_LT(lines.back().t - lines.front().t, 1000);

        // The values are the decoders' of the simulator's registers; a rate
        // needs two samples.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const auto& s : e.series) {
                SCOPED_TRACE(s.id + " in line " + std::to_string(i));
                const auto value = lines[i].at(s.id);
                // A rate depends on when the two samples were taken, so only its presence and sign
                // are checked, not a fixed number.
                if (s.kind == "rate") {
                    if (i == 0) {
                        EXPECT_EQ(value, std::nullopt);
                    } else {
                        EXPECT_TRUE(value && *value >= 0);
                    }
                    continue;
                }
                const auto& want = e.sample.at(s.id);
                // Both sides are narrowed to float before the exact comparison; comparing a double
                // with the parsed float could fail on rounding alone. A sample value that is not a
                // number has to show as no value.
                EXPECT_EQ(value, want.is_number() ? std::optional<float>(want.get<float>()) : std::nullopt);
            }
        }
    }
}

// Checks the size of a rate, where the test above only checks its sign.
TEST(VarenCliMonitor, ACounterBecomesItsRatePerSecond)
{
    // The simulator's near Ethernet Tx dropped count goes up one in 4 s, here 100 a second.
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--time-scale", "400"}};
    // With samples due at 0, 0.5 and 1.0 s, the 1.2 s leave time for the second line, the first
    // that can hold a rate.
    const CliRun run =
        cli({"monitor", "--format", "jsonl", "--interval", "0.5", "--duration", "1.2s", "--no-limits", modsim.portName()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = parseJsonLines(run.out, withoutLimits(expected("372-KMX").series));
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].at("near_eth_tx_dropped"), std::nullopt);
    const auto rate = lines[1].at("near_eth_tx_dropped");
    ASSERT_TRUE(rate.has_value());
    // Over half a second the count rises by about 50. The limits of 70 and 130 a second stand for
    // 35 and 65 in that time, which allows for uneven timing of the reads.
    EXPECT_GT(*rate, 70);
    EXPECT_LT(*rate, 130);
}

// Both signals have to count as a normal end: status 0, no error text, whole lines only, and the
// port free again.
TEST(VarenCliMonitor, ASignalEndsItAfterTheLineUnderWay)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        testsupport::ModsimProcess modsim{{"--board", "kmx", "--line-rate", "115200"}};
        // A file for each signal: lines left by the first run would otherwise satisfy the wait of
        // the second at once.
        const std::string file = std::string(std::getenv("VAREN_TEST_ROOT")) + "/samples-" + std::to_string(sig) + ".csv";
        // A paced sample takes most of a second: the signal comes in one.
        Background monitor({"monitor", "--interval", "0.2", "--output", file, modsim.portName()});
        // The header counts as a line, so two lines mean one finished sample.
        ASSERT_TRUE(monitor.waitFor([&] { return lineCount(slurp(file)) >= 2; })) << monitor.err();
        // Pacing, not a wait: lands the signal inside the next paced sample,
        // which gives no sign of its start (a signal between two ends the same).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t written = lineCount(slurp(file));
        EXPECT_EQ(monitor.end(sig), 0) << monitor.err();
        EXPECT_EQ(monitor.err(), "");
        const auto lines = parseCsv(slurp(file), expected("372-KMX").series);
        // parseCsv() leaves out the header, so one is added to compare with the newlines counted
        // before the signal. If 3 were written, 2 or 3 samples may be there at the end: none lost,
        // and at most one more.
        EXPECT_GE(lines.size() + 1, written);
        EXPECT_LE(lines.size() + 1, written + 1) << "more than the line under way";
        // The port was let go: another command opens it.
        EXPECT_EQ(cli({"read", "--raw", modsim.portName(), "42", "02", "1"}).out, "B5 \n");
    }
}

// Stopping the simulator's process leaves its port in place but silent, which the monitor has to
// outlast; a port that disappears is a different case and ends the run.
TEST(VarenCliMonitor, AModuleThatStopsAnsweringGivesEmptyValuesUntilItAnswersAgain)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    const auto series = withoutLimits(expected("372-KMX").series);
    // The short timeout keeps each unanswered sample brief, so three of them come soon.
    Background monitor({"--timeout", "0.4", "monitor", "--format", "jsonl", "--no-limits", "--interval", "0.2",
                        modsim.portName()});
    const auto lines = [&] { return parseJsonLines(monitor.out(), series); };
    // Counts the lines in which no series at all has a value, parsing the whole output anew at
    // each call.
    const auto nullLines = [&] {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(), [](const Line& l) {
            return std::all_of(l.values.begin(), l.values.end(), [](const auto& v) { return !v.second; });
        });
    };
    ASSERT_TRUE(monitor.waitFor([&] { return lineCount(monitor.out()) >= 2; })) << monitor.err();
    modsim.signal(SIGSTOP);
    const bool silent = monitor.waitFor([&] { return nullLines() >= 3; });
    // Sent before the assertion, which leaves the test when it fails: the simulator must not stay
    // stopped then.
    modsim.signal(SIGCONT);
    ASSERT_TRUE(silent) << monitor.out();
    const std::size_t before = lines().size();
    // Waits for at least two lines more than were counted, as the one under way when the module
    // wakes may still be empty, and for a real reading in the last of them.
    EXPECT_TRUE(monitor.waitFor([&] {
        const auto all = lines();
        return all.size() > before + 1 && all.back().at("near_tx_power") == -2.0f;
    })) << monitor.out();
    EXPECT_EQ(monitor.end(SIGTERM), 0);
    const std::string err = monitor.err();
    const std::string warning = "varen-cli: " + modsim.portName() + " did not answer";
    // Position 0 means that the warning opens the error text. The search from position 1 then
    // shows that three or more silent samples gave a single warning.
    EXPECT_EQ(err.find(warning), 0u) << err;
    EXPECT_EQ(err.find(warning, 1), std::string::npos) << "warned more than once: " << err;
}

// There is no --duration, so the loss of the port is what has to end the run. The status is 3, as
// for a port that was never there.
TEST(VarenCliMonitor, APortThatGoesAwayEndsItKeepingTheLines)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--fault", "vanish:1500"}};
    const std::string file = std::string(std::getenv("VAREN_TEST_ROOT")) + "/samples.csv";
    const CliRun run = cli({"monitor", "--interval", "0.2", "--output", file, modsim.portName()});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.rfind("varen-cli: " + modsim.portName() + " went away", 0), 0u) << run.err;
    // Parsing also checks that the file ends with a whole line, although the run broke off.
    const auto lines = parseCsv(slurp(file), expected("372-KMX").series);
    EXPECT_GE(lines.size(), 2u);
}

// A program that runs past the runner's limit (monitor samples for ever
// without --duration) is killed there, and its test fails saying which.
TEST(VarenCliMonitor, ARunPastItsLimitIsKilledAndFailsItsTest)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    ::testing::TestPartResultArray failures;
    // Declared outside the block so that it can be checked once the reporter is gone. The reporter
    // catches failures only within the block; those of the checks below count as usual.
    CliRun run;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run = cli({"monitor", modsim.portName()}, {}, std::chrono::seconds(1));
    }
    // 128 plus the signal number, the shell's way of reporting a program killed by a signal: 137
    // for SIGKILL.
    EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
    // Has to stop the test when it fails, because the next check reads result 0.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
                ::testing::HasSubstr("varen-cli monitor " + modsim.portName() + ": still running after 1 s, killed"));
}

// Status 2 is a command line that is refused, 3 a port that cannot be used, 4 a module that does
// not answer and 5 an output that cannot be written.
TEST(VarenCliMonitor, ExitStatusSaysWhatWentWrong)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx"}};
    // The simulators run side by side, so the second and third are given port numbers of their
    // own.
    testsupport::ModsimProcess silent{{"--board", "kmx", "--port", "202", "--fault", "silent"}};
    testsupport::ModsimProcess held{{"--board", "kmx", "--port", "203"}};
    // Has to live as long as the cases run: it keeps the port taken, and its description is part
    // of an expected message.
    testsupport::PortHolder holder(held.slavePath(), "holder-prog");
    const std::string port = modsim.portName();
    // A folder that cannot be: below a regular file (ENOTDIR on any machine).
    const std::string root = std::getenv("VAREN_TEST_ROOT");
    // The temporary stream closes at the end of the statement, so the file exists before any run
    // tries to use it as a folder.
    std::ofstream(root + "/a-file") << "";
    const std::string unwritable = root + "/a-file/samples.csv";
    // Most refused command lines name a port that works, so the refusal cannot be put down to the
    // port.
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"monitor", "COM9"}, 3, "COM9 is not a port of this machine"},
        {{"monitor", held.portName()}, 3, held.portName() + " is in use by " + holder.description()},
        {{"--timeout", "0.5", "monitor", silent.portName()}, 4, "no answer from " + silent.portName()},
        {{"--timeout", "0.5", "monitor", "--board", "kmx", silent.portName()}, 4, "no answer from " + silent.portName()},
        {{"monitor", "--output", unwritable, port}, 5, "cannot write " + unwritable + ": Not a directory"},
        {{"monitor"}, 2, "monitor takes COMn"},
        {{"monitor", port, port}, 2, "monitor takes COMn"},
        {{"monitor", "COM"}, 2, "'COM' is not a port name"},
        {{"monitor", "--interval", "0", port}, 2, "--interval"},
        {{"monitor", "--interval", "fast", port}, 2, "--interval"},
        {{"monitor", "--duration", "5x", port}, 2, "--duration"},
        {{"monitor", "--format", "xml", port}, 2, "--format is csv or jsonl"},
        {{"monitor", "--board", "pbu", port}, 2, "--board is kmx, wqn2 or mcx"},
        {{"monitor", "--bogus", port}, 2, "bogus"},
        {{"--model", "386", "monitor", port}, 2, "the 386-PBU has none"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << ": " << run.err;
        // The program's message (the console's own may come before it).
        const auto at = run.err.find(c.message);
        ASSERT_NE(at, std::string::npos) << run.err;
        // Finds the start of the line that holds the message: after the newline before it, or 0
        // when there is none. The 11 characters compared there are the length of the program's
        // prefix.
        const auto line = run.err.rfind('\n', at);
        EXPECT_EQ(run.err.compare(line == std::string::npos ? 0 : line + 1, 11, "varen-cli: "), 0) << run.err;
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
}

} // namespace
