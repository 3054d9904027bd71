#pragma once

#include <boost/system/error_code.hpp>

#include <string>

namespace tdi {

// What every serial channel does to its tty, whoever reads it: takes it for
// itself, puts it in raw mode and applies line settings.
class TtyLine {
public:
    // Opens the tty behind the port name ("COM<n>", see PortDirectory) and
    // takes it for this program: the advisory lock (another program or
    // channel of ours holding it gives EBUSY), then exclusive mode (TIOCEXCL:
    // other programs, root excepted, cannot open it; a tty already in
    // exclusive mode belongs to a program that does not lock, and gives
    // EBUSY), raw mode and non-blocking I/O. ENOENT when the name maps to no
    // device. Returns the descriptor, or -1 with ec set and nothing left open.
    static int open(const std::string& portName, boost::system::error_code& ec);
    // Clears the exclusive mode that open() set, before the descriptor is
    // closed; the descriptor stays open.
    static void release(int fd);
    // Baud rate (a rate the termios speed table has no constant for is set as
    // is), parity, character size, flow control and stop bits, each set on its
    // own. A rejected setting throws boost::system::system_error
    // ("set_option"), a bad value std::out_of_range; the settings before it
    // stay applied.
    static void applySettings(int fd, int baud, int charSize, int parity, int stopBits, int flowControl);
};

} // namespace tdi
