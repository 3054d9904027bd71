#include "ttyline.h"

#include "linespeed.h"
#include "portdirectory.h"
#include "serialoptions.h"

#include <boost/asio/serial_port_base.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tdi {

namespace {
using boost::system::error_code;

error_code lastError() { return error_code(errno, boost::system::system_category()); }

// As Asio's serial_port::set_option: read the settings, change one, write them.
template <typename Option>
void setOption(int fd, const Option& option, error_code& ec)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ec = lastError();
        return;
    }
    option.store(tio, ec);
    if (!ec && ::tcsetattr(fd, TCSANOW, &tio) != 0)
        ec = lastError();
}

template <typename Option>
void setOption(int fd, const Option& option)
{
    error_code ec;
    setOption(fd, option, ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
}

// The lock, exclusive mode, raw mode and non-blocking I/O (see open()).
void claim(int fd, error_code& ec)
{
    int exclusive = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ec = (errno == EWOULDBLOCK) ? make_error_code(boost::system::errc::device_or_resource_busy) : lastError();
        return;
    }
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ec = make_error_code(boost::system::errc::device_or_resource_busy);
        return;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        ec = lastError();
        return;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ec = lastError();
    } else {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            ec = lastError();
    }
    // Writes made on the writer's thread must never block it.
    const int flags = ec ? -1 : ::fcntl(fd, F_GETFL);
    if (!ec && (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0))
        ec = lastError();
    if (ec)
        TtyLine::release(fd);
}

} // namespace

int TtyLine::open(const std::string& portName, error_code& ec)
{
    ec.clear();
    const int number = PortDirectory::portNumber(portName);
    const std::string device = number > 0 ? PortDirectory::devicePath(number) : std::string();
    if (device.empty()) {
        ec = make_error_code(boost::system::errc::no_such_file_or_directory);
        return -1;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = lastError();
        return -1;
    }
    claim(fd, ec);
    if (ec) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void TtyLine::release(int fd)
{
    // Exclusive mode stays on the tty while other descriptors keep it alive.
    ::ioctl(fd, TIOCNXCL);
}

void TtyLine::applySettings(int fd, int baud, int charSize, int parity, int stopBits, int flowControl)
{
    using boost::asio::serial_port_base;
    const SerialOptions options(charSize, parity, stopBits, flowControl);

    static const serial_port_base::parity::type parities[] = {
        serial_port_base::parity::none, serial_port_base::parity::odd, serial_port_base::parity::even};
    static const serial_port_base::flow_control::type flows[] = {serial_port_base::flow_control::none,
                                                                 serial_port_base::flow_control::software,
                                                                 serial_port_base::flow_control::hardware};
    static const serial_port_base::stop_bits::type stops[] = {serial_port_base::stop_bits::one,
                                                              serial_port_base::stop_bits::onepointfive,
                                                              serial_port_base::stop_bits::two};
    if (baud <= 0)
        throw boost::system::system_error(make_error_code(boost::system::errc::invalid_argument), "set_option");
    error_code ec;
    setOption(fd, serial_port_base::baud_rate(static_cast<unsigned>(baud)), ec);
    if (ec == boost::system::errc::invalid_argument)
        LineSpeed::set(fd, static_cast<unsigned>(baud), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
    setOption(fd, serial_port_base::parity(parities[options.parity()]));
    setOption(fd, serial_port_base::character_size(static_cast<unsigned>(options.characterSize())));
    setOption(fd, serial_port_base::flow_control(flows[options.flowControl()]));
    setOption(fd, serial_port_base::stop_bits(stops[options.stopBits()]));
}

} // namespace tdi
