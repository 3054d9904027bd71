#pragma once

// The per-board table of registers that do more than hold a value when
// written: statistics resets, lock registers and the trigger registers that
// make a board or card take staged settings. Each entry binds a handler to
// one page; see writehandlers.cpp.

#include "board.h"
#include "registerbank.h"

namespace modsim {

class WriteHandlers {
public:
    // Installs the board's handlers on the pages the bank holds.
    static void install(Board board, RegisterBank& bank);
};

} // namespace modsim
