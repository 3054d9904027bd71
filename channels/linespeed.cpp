#include "linespeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace tdi {

namespace {
boost::system::error_code lastError() { return {errno, boost::system::system_category()}; }
} // namespace

void LineSpeed::set(int fd, unsigned baud, boost::system::error_code& ec)
{
    ec.clear();
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        ec = lastError();
        return;
    }
    // No input speed of its own (CIBAUD 0): input follows the output speed,
    // also after a later change to a table rate.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER;
    tio.c_ospeed = baud;
    tio.c_ispeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        ec = lastError();
}

} // namespace tdi
