#pragma once

// The boards the simulator can play and what their consoles look like from
// the serial line: the family decides the prompts and the command grammar.

#include <optional>
#include <string>

namespace modsim {

enum class Board { Kmx, Wqn2, Mcx, Pbu };

enum class Family { Model372, Model386 };

class BoardInfo {
public:
    // "kmx", "wqn2", "mcx" or "pbu" (lower case, as on the command line).
    static std::optional<Board> fromName(const std::string& name);
    static std::string name(Board board);
    // The model text a user sees, e.g. "372-KMX".
    static std::string model(Board board);
    static Family family(Board board);
    // The console prompt that closes a reply.
    static std::string prompt(Board board, bool success);
    // "kmx, wqn2, mcx, pbu" for messages.
    static std::string allNames();
};

} // namespace modsim
