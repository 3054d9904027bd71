#pragma once

// What is behind a port name, for `varen-cli ports`: the device the name
// leads to, udev's identity of it (ID_VENDOR, ID_MODEL, ID_SERIAL_SHORT,
// underscores read as blanks) or "module simulator" for a pseudo-terminal
// (the simulator offers itself on one), as the program's port lists tell
// them apart; and which other process holds it, if any (the holder of a
// lock on it, else a process with it open, from /proc: another user's
// processes are seen only when they lock).

#include <string>

namespace varencli {

class PortInfo {
public:
    static PortInfo of(const std::string& portName, int number);

    std::string name;
    std::string device; // the tty, links resolved; "" when nothing is behind the name
    std::string vendor;
    std::string model;
    std::string serial;
    bool simulator = false;
    std::string holder; // "<program> (process <pid>)", "" when free

    // "module simulator", "<vendor> <model> (<serial>)", or "".
    std::string description() const;
};

} // namespace varencli
