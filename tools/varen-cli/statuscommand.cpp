/*
 * Prints a 372-family board's health by letting the report script work on the module's replies
 * while the port is still busy. The constructor checks the arguments; run() then sends commands in
 * three batches: probes, the family's plan, and what the stored answers call for. Between batches
 * it loads the next stage of scripts, and it moves answers into the script's store in the order
 * the commands were sent. The report is made only when the last answer is stored.
 */
#include "statuscommand.h"

#include "cliprogram.h"
#include "pagescripts.h"
#include "readpipeline.h"

#include "channels/portdirectory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <ostream>

namespace varencli {

namespace {

using nlohmann::json;

// The report's script, which names every other script it needs.
const char* const ReportScript = "scripts/status-report.js";

const char* const Boards[] = {"kmx", "wqn2", "mcx"};

// Makes the pair [command, data]. A failed command has null for its data, which keeps it apart
// from one that succeeded with empty data.
json replyOf(const ReadPipeline::Answer& answer)
{
    return json::array({answer.command, answer.success ? json(answer.data) : json(nullptr)});
}

} // namespace

StatusCommand::StatusCommand(const CliOptions& globals, const boost::program_options::variables_map& options,
                             const std::vector<std::string>& args)
    : globals_(globals), json_(options.count("json") != 0)
{
    if (args.size() != 1)
        throw UsageError("status takes COMn");
    if (tdi::PortDirectory::portNumber(args[0]) < 0)
        throw UsageError("'" + args[0] + "' is not a port name (COM1 to COM254; see varen-cli ports)");
    port_ = args[0];
    // board_ stays empty without --board, and run() takes that as the request to detect the
    // family.
    if (options.count("board")) {
        board_ = options["board"].as<std::string>();
        if (std::find(std::begin(Boards), std::end(Boards), board_) == std::end(Boards))
            throw UsageError("--board is kmx, wqn2 or mcx");
    }
    if (globals_.model != "372")
        throw UsageError("status reads the 372 family (372-KMX, 372-WQN2, 372-MCX): leave out --model 386");
}

int StatusCommand::run(std::ostream& output)
{
    // The line opens the port while the engine is built: the report's
    // script alone first, so that the probes go out as soon as the port is
    // open, then the rest while the line works.
    ReadPipeline line(globals_, port_);
    try {
        PageScripts js({ReportScript});
        std::string family;
        // The lambda sees family by reference: it is still empty for the "common" stage and holds
        // the script's name for the later ones.
        const auto loadStage = [&](const char* stage) {
            for (const auto& script : js.call("statusReportScripts", json::array({family, stage})))
                js.load(script.get<std::string>());
        };
        const auto store = [&](const ReadPipeline::Answer& answer) {
            js.call("statusReportStore", json::array({family, answer.command, replyOf(answer)[1]}));
        };
        // Answers are numbered over all batches, probes first. The count is kept between calls, so
        // each answer is stored once.
        std::size_t stored = 0; // the line's answers now in the store
        const auto storeUpTo = [&](std::size_t end) {
            for (; stored < end; ++stored)
                store(line.answer(stored));
        };

        const auto probes = js.call("statusReportProbes").get<std::vector<std::string>>();
        line.send(probes);
        loadStage("common");
        if (!board_.empty()) {
            // A named board needs no detection, so the probes' answers are not looked at here;
            // they still reach the store later.
            family = js.call("statusReportFamilyOf", json::array({board_})).get<std::string>();
        } else {
            json replies = json::array();
            for (std::size_t i = 0; i < probes.size(); ++i)
                replies.push_back(replyOf(line.answer(i)));
            family = js.call("statusReportDetect", json::array({replies})).get<std::string>();
        }

        loadStage("plan");
        // The plan is told which commands have already gone out as probes.
        const json plan = js.call("statusReportPlan", json::array({family, probes}));
        line.send(plan["commands"].get<std::vector<std::string>>());
        // The rest of the engine while the first commands are on the line.
        loadStage("report");
        // more_after counts plan commands only, hence the probes are added: with 3 probes and a
        // more_after of 10, answers 0 to 12 are stored. This must come before statusReportMore,
        // which is given just the family and works from the store.
        storeUpTo(probes.size() + plan["more_after"].get<std::size_t>());
        line.send(js.call("statusReportMore", json::array({family})).get<std::vector<std::string>>());
        line.close();
        storeUpTo(line.queued());

        const json context{{"port", port_}, {"detected", board_.empty()}};
        // A string here is the reason there is no report, and becomes the error text; any other
        // value lets the report go ahead.
        const json absence = js.call("statusReportAbsence", json::array({family, context}));
        if (absence.is_string())
            throw Failure(ExitModuleFailed, absence.get<std::string>());
        // The script returns the whole report as one text, so a script error leaves nothing half
        // printed.
        output << js.call("statusReportOutput", json::array({family, context, json_ ? "json" : "text"})).get<std::string>();
    } catch (const PageScripts::Error& error) {
        throw Failure(ExitModuleFailed, std::string("the status report's script failed: ") + error.what());
    }
    return ExitSuccess;
}

} // namespace varencli
