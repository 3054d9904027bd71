#include "portdirectory.h"

#include <boost/algorithm/string/trim.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tdi {

namespace {

struct HardwareFamily {
    const char* prefix;
    int firstPort; // port number of index 0
    int count;
};

// Order matters only for the prefix test: "ttyS" must not match "ttyUSB".
const HardwareFamily families[] = {
    {"ttyS", 1, 32},
    {"ttyUSB", 33, 64},
    {"ttyACM", 97, 100},
};

std::string environment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : std::string(fallback);
}

// The /dev, /sys and /tmp roots; tests point them at prepared trees.
std::string devRoot() { return environment("VAREN_DEV_DIR", "/dev"); }
std::string sysRoot() { return environment("VAREN_SYS_DIR", "/sys"); }
std::string tmpRoot() { return environment("VAREN_TMP_DIR", "/tmp"); }

// Parses a decimal without sign or leading zeros; -1 when it is not one.
int parseIndex(const std::string& digits)
{
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isPtySlaveMajor(unsigned major) { return major >= 136 && major <= 143; }

// Terminal majors, for devices that sysfs does not know (pty slaves, or no
// sysfs at all): UNIX 98 and BSD pty slaves, virtual consoles and 8250
// UARTs, /dev/tty and /dev/console, ACM modems, USB serial adapters,
// low-density serial ports.
bool isTerminalMajor(unsigned major)
{
    return isPtySlaveMajor(major) || major == 3 || major == 4 || major == 5 || major == 166 ||
        major == 188 || major == 204;
}

// Whether path (symlinks followed) is a terminal device. Told from the
// device number alone: opening a tty to ask it could toggle its modem lines.
bool isTerminal(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    if (maj == 5 && min == 2)
        return false; // ptmx: every open makes a new pty master, it is no line
    // sysfs names the class of every device it knows.
    const std::string classLink =
        sysRoot() + "/dev/char/" + std::to_string(maj) + ":" + std::to_string(min) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(classLink.c_str(), target, sizeof target - 1);
    if (n > 0)
        return std::filesystem::path(std::string(target, static_cast<std::size_t>(n))).filename() == "tty";
    return isTerminalMajor(maj);
}

// A port directory entry that leads to a terminal now and was made for it.
bool isPortEntry(const std::string& path) { return isTerminal(path) && !PortDirectory::isLeftBehind(path); }

// A ttyS node exists for every possible UART; the serial core reports type 0
// for the ones with no hardware behind them.
bool hasUart(const std::string& ttyName)
{
    std::ifstream in(sysRoot() + "/class/tty/" + ttyName + "/type");
    std::string type;
    if (!in || !std::getline(in, type))
        return false;
    boost::algorithm::trim(type);
    return !type.empty() && type != "0";
}

// The hardware tty that would take a default number, "" when none does.
std::string hardwareName(int number)
{
    for (const auto& family : families) {
        if (number >= family.firstPort && number < family.firstPort + family.count)
            return family.prefix + std::to_string(number - family.firstPort);
    }
    return {};
}

bool hardwarePresent(const std::string& ttyName)
{
    if (!isTerminal(devRoot() + "/" + ttyName))
        return false;
    return ttyName.compare(0, 4, "ttyS") != 0 || hasUart(ttyName);
}

bool makeDirectories(const std::string& path)
{
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder in a shared place is ours only if we own it, it is a real
// folder and nobody else may write to it; otherwise another user could
// plant port entries that lead our serial traffic to a terminal of theirs.
bool ownedPrivately(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The fallback below /tmp: one folder per user, the same for every program
// that looks. "" with the reason in why when someone else holds that name.
std::string sharedTmpDirectory(std::string& why)
{
    const std::string base = tmpRoot() + "/varen-diagnostics-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    if (ownedPrivately(base))
        return base + "/ports";
    why = base + " is not a private folder of this user, so there is no port directory; set VAREN_PORT_DIR "
                 "to a folder of your own";
    return {};
}

} // namespace

std::string PortDirectory::path(std::string* refusal)
{
    std::string dir, why;
    if (const char* ports = std::getenv("VAREN_PORT_DIR"); ports && *ports)
        dir = ports;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = std::string(runtime) + "/varen-diagnostics/ports";
    else
        dir = sharedTmpDirectory(why);
    if (dir.empty()) {
        if (refusal) {
            *refusal = why;
        } else {
            static std::once_flag told;
            std::call_once(told, [&why] { std::cerr << "warning: " << why << std::endl; });
        }
        return dir;
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    makeDirectories(dir);
    return dir;
}

int PortDirectory::portNumber(const std::string& name)
{
    if (name.compare(0, 3, "COM") != 0)
        return -1;
    const int number = parseIndex(name.substr(3));
    return (number >= FirstPort && number <= LastPort) ? number : -1;
}

int PortDirectory::hardwareNumber(const std::string& ttyName)
{
    for (const auto& family : families) {
        const std::string prefix = family.prefix;
        if (ttyName.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int index = parseIndex(ttyName.substr(prefix.size()));
        if (index >= 0 && index < family.count)
            return family.firstPort + index;
        return -1;
    }
    return -1;
}

std::string PortDirectory::devicePath(int number)
{
    if (number < FirstPort || number > LastPort)
        return {};
    const std::string dir = path();
    const std::string entry = dir + "/COM" + std::to_string(number);
    if (!dir.empty() && isPortEntry(entry))
        return entry;
    const std::string tty = hardwareName(number);
    if (!tty.empty() && hardwarePresent(tty))
        return devRoot() + "/" + tty;
    return {};
}

std::vector<int> PortDirectory::probe()
{
    std::set<int> numbers;
    auto scan = [&numbers](const std::string& dir, auto numberOf) {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return;
        while (const dirent* e = ::readdir(d)) {
            const int n = numberOf(std::string(e->d_name));
            if (n >= FirstPort && n <= LastPort)
                numbers.insert(n);
        }
        ::closedir(d);
    };
    const std::string ports = path();
    if (!ports.empty())
        scan(ports, [&ports](const std::string& name) {
            const int n = portNumber(name);
            return (n > 0 && isPortEntry(ports + "/" + name)) ? n : -1;
        });
    scan(devRoot(), [](const std::string& name) {
        const int n = hardwareNumber(name);
        return (n > 0 && hardwarePresent(name)) ? n : -1;
    });
    return {numbers.begin(), numbers.end()};
}

bool PortDirectory::isLeftBehind(const std::string& path)
{
    struct stat link{};
    struct stat target{};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    if (::stat(path.c_str(), &target) != 0)
        return true;
    if (!S_ISCHR(target.st_mode) || !isPtySlaveMajor(major(target.st_rdev)))
        return false;
    // A pty slave's node is made with its pty; a live offer links it afterwards.
    const timespec& linked = link.st_mtim;
    const timespec& made = target.st_ctim;
    return linked.tv_sec < made.tv_sec || (linked.tv_sec == made.tv_sec && linked.tv_nsec < made.tv_nsec);
}

std::string PortDirectory::socketPath(const std::string& name)
{
    const std::string dir = path();
    return dir.empty() ? dir : dir + "/" + name + ".sock";
}

} // namespace tdi
