#pragma once

// The simulator's end of the serial line: a pseudo-terminal whose slave is
// offered as <port directory>/COM<n> (a symlink). The slave is set raw and
// one slave descriptor stays open here, so the master never sees a hang-up
// when the program closes the port. Since that descriptor also keeps the
// slave's exclusive mode (TIOCEXCL) alive after its client is gone, the
// closes of the slave are watched (inotify): when the last client closes it,
// or dies, exclusive mode is cleared, as a real tty's is on its last close.
// Whether one was the last is asked of /proc (the watch merges a close that
// comes right after another, so its events cannot be counted). Used on the
// simulator's one thread.

#include <string>

namespace modsim {

class PtyEndpoint {
public:
    PtyEndpoint(std::string directory, int port);
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // Opens a new pseudo-terminal and links the entry to it; throws
    // std::system_error naming what failed. An entry that already exists is
    // replaced only when it is a dangling symlink.
    void open();
    // Closes the pseudo-terminal and removes the entry (if it is still ours).
    void close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    // Readable when the slave was closed: then call clientsChanged().
    int watchFd() const { return watch_; }
    // Takes in the closes of the slave that have happened; when no other
    // process has it open any more, clears its exclusive mode.
    void clientsChanged();
    const std::string& slavePath() const { return slave_; }
    const std::string& entryPath() const { return entry_; }
    std::string portName() const { return "COM" + std::to_string(port_); }

private:
    void link();
    void unlinkIfOurs();
    // Takes in what the watch has seen; true when a close was among it.
    bool takeWatchEvents();
    // Whether another process has the slave open (one whose descriptors
    // this one may not look at does not count).
    bool openElsewhere() const;

    std::string directory_;
    int port_;
    std::string entry_;
    int master_ = -1;
    int slaveKeep_ = -1;
    int watch_ = -1; // inotify: closes of the slave
    std::string slave_;
};

} // namespace modsim
