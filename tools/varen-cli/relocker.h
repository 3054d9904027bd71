#pragma once

// The boards a command has unlocked, and locking them again when the command
// is cut short (a signal, the port lost). The locks are the lock writes of
// the command's own list (for a stack configuration the page's
// relockCommands): a lock is due from the moment a write of its unlock code
// goes out (it may have taken even when no reply came) until the lock write
// itself has been answered. Used on the command's thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace varencli {

class CliSession;

class Relocker {
public:
    // The name of the board whose lock register is on page ("the main
    // board"), for the messages.
    using BoardName = std::function<std::string(unsigned page)>;

    // lockCommands: single writes of 00 to a lock register ("w 43 01 00 06").
    Relocker(const std::vector<std::string>& lockCommands, BoardName boardName);

    // The command about to be sent, and the answer it got.
    void sending(const std::string& command);
    void answered(const std::string& command);

    bool anyUnlocked() const;
    // "the main board and the near MS1 card".
    std::string unlockedBoards() const;

    // Sends the locks that are due on the session's line, the stop flag
    // being the second signal only. When the port was lost it waits up to
    // wait for the port to return and opens it again first. Whether every
    // board is locked again.
    bool relock(CliSession& session, std::chrono::milliseconds wait);

    // The name of a lock's board for the main board's lock page, and the
    // page otherwise ("the board at page 4B").
    static std::string mainBoardName(unsigned page);

private:
    struct Lock {
        std::string command; // without its line end
        unsigned page = 0;
        unsigned reg = 0;
        bool due = false;
    };
    std::vector<Lock> locks_;
    BoardName boardName_;
};

} // namespace varencli
