#pragma once

// A real pseudo-terminal for tests: the master stays here, the slave is
// published in the port directory as COM<n> so the program can open it.

#include <chrono>
#include <string>

namespace testsupport {

class PtyPair {
public:
    // Opens a raw pty; when portNumber > 0 links <port dir>/COM<n> to the slave.
    explicit PtyPair(int portNumber = 0);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int masterFd() const { return master_; }
    // A descriptor of the slave that stays open (its line settings are the port's).
    int slaveFd() const { return slaveKeep_; }
    const std::string& slavePath() const { return slave_; }
    std::string portName() const; // "COM<n>"
    std::string linkPath() const; // the port directory entry, "" when none

    void write(const std::string& bytes);
    // Reads what the program wrote until `count` bytes arrived or the time ran out.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Reads whatever arrives within the time.
    std::string readFor(std::chrono::milliseconds duration);
    // Waits until the program has read everything written to the master (the
    // slave has nothing left to read); whether it did within the time.
    bool taken(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    // Removes the port directory entry (the port "vanishes").
    void unlink();

private:
    int master_ = -1;
    int slaveKeep_ = -1; // held so the master never sees a hang-up
    int number_ = 0;
    std::string slave_;
    std::string link_;
};

} // namespace testsupport
