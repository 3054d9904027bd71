#pragma once

// Line speeds that the fixed speed table of termios has no constant for
// (250000, 100000, ...): Linux takes any rate the driver accepts through the
// termios2 interface with BOTHER. Kept apart from <termios.h>, whose
// struct termios clashes with the kernel's.

#include <boost/system/error_code.hpp>

namespace tdi {

class LineSpeed {
public:
    // Sets input and output speed of the tty on fd to baud.
    static void set(int fd, unsigned baud, boost::system::error_code& ec);
};

} // namespace tdi
