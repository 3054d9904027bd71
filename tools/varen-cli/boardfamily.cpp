#include "boardfamily.h"

#include "clisession.h"
#include "pagescripts.h"

namespace varencli {

std::string BoardFamily::ofName(const std::string& name)
{
    if (name == "kmx")
        return "372-KMX";
    if (name == "wqn2")
        return "372-WQN2";
    if (name == "mcx")
        return "372-MCX";
    return {};
}

std::string BoardFamily::detect(CliSession& session)
{
    // The status report's probes and its reading of their answers, so that
    // every command tells the boards apart alike.
    PageScripts js({"scripts/status-report.js"});
    nlohmann::json replies = nlohmann::json::array();
    bool answered = false;
    for (const auto& probe : js.call("statusReportProbes")) {
        const auto reply = session.console().command(probe.get<std::string>() + "\r\n", session.options().wait());
        answered = answered || reply;
        replies.push_back({probe, reply && reply->success ? nlohmann::json(reply->data) : nlohmann::json()});
        if (!answered) // a module that does not answer its first probe: as roundTrip says it
            session.roundTrip(probe.get<std::string>());
    }
    return js.call("statusReportDetect", nlohmann::json::array({replies})).get<std::string>();
}

} // namespace varencli
