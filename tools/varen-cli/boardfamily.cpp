#include "boardfamily.h"

#include "clisession.h"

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
    if (!session.roundTrip("z").data.empty())
        return "372-MCX";
    const auto status = session.tryCommand("t");
    return status && !status->data.empty() ? "372-WQN2" : "372-KMX";
}

} // namespace varencli
