#pragma once

// The module's console: one command line in, one reply out. Pure apart from
// the register bank it reads and writes, so it can be tested without a line.
//
// Reply layout: the echo of the line as received, "COMMAND SUCCESSFUL" or
// "COMMAND FAILED", CR LF, the data line (every byte as two upper-case hex
// digits and a blank), CR, and the prompt of the board's family.

#include "board.h"
#include "registerbank.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modsim {

struct Reply {
    bool success = false;
    Bytes data;
    std::string text; // the whole reply as sent on the line
};

class CommandInterpreter {
public:
    CommandInterpreter(Board board, RegisterBank& bank);

    // `received` is the line as it arrived, with its line end. nullopt for an
    // empty (or blank) line, which gets no reply. An overlong line (cut short
    // by the line assembler) always fails.
    std::optional<Reply> execute(const std::string& received, bool overlong = false);

    // The bus segment the following page commands address (372-WQN2).
    std::uint16_t segment() const { return segment_; }
    // Power-up state: no bus segment selected.
    void reset() { segment_ = 0; }

    static std::string format(Board board, const std::string& echo, bool success, const Bytes& data);

private:
    struct Outcome {
        bool success = false;
        Bytes data;
    };
    using Tokens = std::vector<std::string>;

    Outcome run(const Tokens& tokens);
    Outcome read(std::uint16_t segment, const Tokens& fields);
    Outcome readPbu(const Tokens& fields);
    Outcome singleWrite(const Tokens& fields);
    Outcome blockWrite(const Tokens& fields);
    Outcome busSelect(const Tokens& fields);
    Outcome word(char name);
    Outcome readRange(PageKey key, unsigned reg, unsigned count);

    Board board_;
    RegisterBank& bank_;
    std::uint16_t segment_ = 0;
};

} // namespace modsim
