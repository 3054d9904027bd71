/*
 * Keeps a list of board locks, each with a flag that says whether it is due to be written again.
 * The caller reports each command through sending() before it goes out and answered() after its
 * reply, and the flags follow from those texts alone. relock() then sends what is still due, and
 * the queries read the same flags.
 */
#include "relocker.h"

#include "boardlocks.h"
#include "clisession.h"
#include "interruption.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <regex>

namespace varencli {

namespace {

// A single write "w PP 01 VV RR": page, value, register.
struct SingleWrite {
    unsigned page = 0;
    unsigned value = 0;
    unsigned reg = 0;
};

// The whole command must match, so a burst or a read gives nullopt and is ignored by the callers.
// "w 43 01 00 06\r\n" gives page 0x43, value 0 and register 6, the closing \s* taking the line
// end. At most two hex digits per group keep stoul from throwing.
std::optional<SingleWrite> singleWrite(const std::string& command)
{
    static const std::regex form(R"(w ([0-9A-Fa-f]{1,2}) 01 ([0-9A-Fa-f]{1,2}) ([0-9A-Fa-f]{1,2})\s*)");
    std::smatch m;
    if (!std::regex_match(command, m, form))
        return std::nullopt;
    return SingleWrite{unsigned(std::stoul(m[1], nullptr, 16)), unsigned(std::stoul(m[2], nullptr, 16)),
                       unsigned(std::stoul(m[3], nullptr, 16))};
}

std::string withoutLineEnd(const std::string& text) { return boost::algorithm::trim_right_copy(text); }

} // namespace

Relocker::Relocker(const std::vector<std::string>& lockCommands, BoardName boardName)
    : boardName_(std::move(boardName))
{
    // Entries that are not single writes of 00 are passed over silently, and each lock starts as
    // not due.
    for (const auto& command : lockCommands)
        if (const auto write = singleWrite(command); write && write->value == 0)
            locks_.push_back({withoutLineEnd(command), write->page, write->reg, false});
}

std::string Relocker::mainBoardName(unsigned page)
{
    return page == MainBoardLockPage ? "the main board" : (boost::format("the board at page %02X") % page).str();
}

void Relocker::sending(const std::string& command)
{
    // Any value but 00 counts as an unlock, since the code itself is not known here; at worst a
    // board is locked once more than needed.
    const auto write = singleWrite(command);
    if (!write || write->value == 0)
        return;
    for (auto& lock : locks_)
        if (lock.page == write->page && lock.reg == write->reg)
            lock.due = true;
}

void Relocker::answered(const std::string& command)
{
    const auto write = singleWrite(command);
    if (!write || write->value != 0)
        return;
    // Matched by page and register, not by text, so a different line end or letter case still
    // clears the lock.
    for (auto& lock : locks_)
        if (lock.page == write->page && lock.reg == write->reg)
            lock.due = false;
}

bool Relocker::anyUnlocked() const
{
    return std::any_of(locks_.begin(), locks_.end(), [](const Lock& l) { return l.due; });
}

std::string Relocker::unlockedBoards() const
{
    std::vector<std::string> names;
    for (const auto& lock : locks_) {
        const std::string name = boardName_(lock.page);
        // Two due locks of one board name it once, in the order of the lock list.
        if (lock.due && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string text;
    // The last name is joined with "and", those between with a comma: three names give "A, B and
    // C", two give "A and B".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

bool Relocker::relock(CliSession& session, std::chrono::milliseconds wait)
{
    if (!anyUnlocked())
        return true;
    // The first signal asked for this; a second one gives up on it.
    session.console().stopWhen(&Interruption::secondFlag());
    if (session.console().portLost() && !session.reopen(wait))
        return false;
    // A lock without a reply stays due and the next one is still tried, so one silent board does
    // not leave the others open. Only a lost port or a second signal ends the loop early.
    for (auto& lock : locks_) {
        if (!lock.due)
            continue;
        const auto reply = session.tryCommand(lock.command);
        if (reply)
            lock.due = false;
        else if (session.console().portLost() || Interruption::insisted())
            break;
    }
    // Asked of the flags again, so locks the loop never reached also count as open.
    return !anyUnlocked();
}

} // namespace varencli
