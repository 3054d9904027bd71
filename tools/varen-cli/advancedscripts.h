#pragma once

// The 372-KMX advanced page's file logic, run from its own script
// (372-KMX/scripts/advanced.js, with the scripts the page loads): which
// pages a snapshot or a stack configuration reads, how a reply goes into
// the register store, the file texts, their checks and messages, the
// questions and the command list of a stack configuration load. Nothing of
// it is decided here; this class only calls the page's functions and
// carries their results.

#include "pagescripts.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varencli {

class AdvancedScripts {
public:
    enum class Board { Kmx, Wqn2 };

    // The board of a --board value ("kmx", "wqn2"); nothing for another.
    static std::optional<Board> boardNamed(const std::string& name);
    // The scripts the board's advanced page loads, in its order (without
    // the web channel's transport), and for the 372-WQN2 the main view's,
    // whose refresh list a snapshot reads.
    static std::vector<std::string> pageScripts(Board board);

    explicit AdvancedScripts(Board board);

    Board board() const { return board_; }
    // The page's board type: "KMX" or "WQN2".
    const std::string& boardType() const { return boardType_; }
    PageScripts& scripts() { return scripts_; }

    // A processing message of the page ("Writing...") by its key.
    std::string progress(const std::string& key) const;

    // Reading: the commands of a snapshot and of a stack configuration
    // (each ending in CR LF), and a reply's data line into the store as the
    // page runtime stores it.
    std::vector<std::string> snapshotReads() const;
    std::vector<std::string> configReads() const;
    void storeReply(const std::string& command, const std::string& data);

    // Data snapshots.
    std::string snapshotText() const;
    struct SnapshotCheck {
        std::string error; // the page's message; empty when the file passed
        std::vector<std::pair<std::string, std::string>> metadata; // label, value; empty when not JSON
    };
    // Checks a snapshot's text; when it passes its registers become the store.
    SnapshotCheck loadSnapshot(const std::string& text, const std::string& fileName);
    // A stored page as the grid shows it; nothing when the store lacks it.
    std::optional<std::vector<std::string>> storedPage(unsigned page) const;
    std::string notInLogText() const;

    // Stack configurations: the question before saving a stack whose cards
    // differ (empty when none do), and the file or the error that ends the save.
    std::string mismatchQuestion() const;
    struct ConfigFile {
        std::string text;
        std::string error;
    };
    ConfigFile configFile() const;

    struct ConfigCheck {
        std::string error;
        std::string data;
        bool checksumMatches = false;
    };
    ConfigCheck checkConfig(const std::string& text) const;
    std::string checksumQuestion() const;
    struct LoadPlan {
        std::string discrepancyQuestion; // empty when the stacks agree
        std::vector<std::string> commands;
        std::string ttlQuestion; // empty when no channel changes from TTL
    };
    // The comparison with the stack in the store, and the command list.
    LoadPlan loadPlan(const std::string& data) const;
    int commandDelayMs() const;
    // The writes of a command list that lock again what it unlocks (the
    // page's relockCommands), and the name of the board or card whose lock
    // register is on page ("the main board", "the near MS1 card").
    std::vector<std::string> relockCommands(const std::vector<std::string>& commands) const;
    std::string lockedBoardName(unsigned page) const;
    std::string commandTimedOut(const std::string& command) const;

    std::string saveFailure(const std::string& path, bool configuration) const;

private:
    Board board_;
    std::string boardType_;
    PageScripts scripts_;
};

} // namespace varencli
