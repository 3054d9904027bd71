/*
 * Keeps the fixed facts about each simulated board in one constant table and answers questions
 * about them. Lookups by board go through entry(), while fromName() and allNames() walk the table
 * themselves. The prompt is not stored but chosen from the board's family and the command's
 * outcome.
 */
#include "board.h"

namespace modsim {

namespace {

struct Entry {
    Board board;
    const char* name;
    const char* model;
    Family family;
};

constexpr Entry kBoards[] = {
    {Board::Kmx, "kmx", "372-KMX", Family::Model372},
    {Board::Wqn2, "wqn2", "372-WQN2", Family::Model372},
    {Board::Mcx, "mcx", "372-MCX", Family::Model372},
    {Board::Pbu, "pbu", "386-PBU", Family::Model386},
};

const Entry& entry(Board board)
{
    for (const auto& e : kBoards)
        if (e.board == board)
            return e;
    // Reached only for a value without a row, which then passes for the first board.
    return kBoards[0];
}

} // namespace

std::optional<Board> BoardInfo::fromName(const std::string& name)
{
    for (const auto& e : kBoards)
        if (name == e.name)
            return e.board;
    return std::nullopt;
}

std::string BoardInfo::name(Board board) { return entry(board).name; }

std::string BoardInfo::model(Board board) { return entry(board).model; }

Family BoardInfo::family(Board board) { return entry(board).family; }

std::string BoardInfo::prompt(Board board, bool success)
{
    // Only this family shows success or failure in its prompt.
    if (family(board) == Family::Model386)
        return success ? "diag_mf00>" : "Model386_DEM>";
    return "Model372>";
}

std::string BoardInfo::allNames()
{
    std::string out;
    for (const auto& e : kBoards) {
        if (!out.empty())
            out += ", ";
        out += e.name;
    }
    return out;
}

} // namespace modsim
