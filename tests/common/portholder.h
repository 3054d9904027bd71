#pragma once

// Another program holding a tty, for tests: a child process under a name of
// its own opens the device and keeps it in exclusive mode, with the lock
// this program takes or without (as a program that does not lock). It lets
// go when told to, or when destroyed.

#include <string>

namespace testsupport {

class PortHolder {
public:
    enum class Hold { Lock, ExclusiveOnly };

    // Returns once the child holds the device (pid() is -1 if it could not).
    PortHolder(const std::string& devicePath, const std::string& name, Hold hold = Hold::Lock);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    int pid() const { return pid_; }
    // "<name> (process <pid>)", as the program describes the holder.
    std::string description() const;
    // Ends the child, which closes the device.
    void release();

private:
    int pid_ = -1;
    int letGo_ = -1; // closed to tell the child to let go
    std::string name_;
};

} // namespace testsupport
