#include "portinfo.h"

#include "channels/portdirectory.h"
#include "channels/portproblem.h"

#include <boost/algorithm/string.hpp>
#include <boost/algorithm/string/trim_all.hpp>

#include <libudev.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <memory>

namespace varencli {

namespace {

std::string udevText(const char* value)
{
    if (!value)
        return std::string();
    std::string text = boost::algorithm::replace_all_copy(std::string(value), "_", " ");
    return boost::algorithm::trim_all_copy(text);
}

// Whether another program has the tty open as a port: it holds the lock on
// it, or has put it in exclusive mode.
bool heldAsPort(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive);
    ::close(fd);
    return held;
}

std::string describeHolder(const std::string& holder)
{
    return holder.empty() ? "another program" : holder;
}

} // namespace

PortInfo PortInfo::of(const std::string& portName, int number)
{
    PortInfo info;
    info.name = portName;
    const std::string path = tdi::PortDirectory::devicePath(number);
    if (path.empty())
        return info;
    std::error_code error;
    info.device = std::filesystem::canonical(path, error).string();
    if (error)
        return info;
    if (boost::algorithm::starts_with(info.device, "/dev/pts/")) {
        // The simulator keeps a descriptor of its own slave open, so an
        // open descriptor says nothing here: the pty is in use when a
        // program has it as the console opens a port (a lock, or exclusive
        // mode). Opening a pty has no effect on the line.
        info.simulator = true;
        if (heldAsPort(info.device))
            info.holder = describeHolder(tdi::PortProblem::holderOf(info.device));
        return info;
    }
    info.holder = tdi::PortProblem::holderOf(info.device);
    const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    if (!context)
        return info;
    const std::string sysname = std::filesystem::path(info.device).filename().string();
    const std::unique_ptr<udev_device, decltype(&udev_device_unref)> tty(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", sysname.c_str()), &udev_device_unref);
    if (!tty)
        return info;
    info.vendor = udevText(udev_device_get_property_value(tty.get(), "ID_VENDOR"));
    info.model = udevText(udev_device_get_property_value(tty.get(), "ID_MODEL"));
    info.serial = udevText(udev_device_get_property_value(tty.get(), "ID_SERIAL_SHORT"));
    return info;
}

std::string PortInfo::description() const
{
    if (simulator)
        return "module simulator";
    std::string text = boost::algorithm::trim_copy(vendor + " " + model);
    if (!serial.empty())
        text += (text.empty() ? "(" : " (") + serial + ")";
    return text;
}

} // namespace varencli
