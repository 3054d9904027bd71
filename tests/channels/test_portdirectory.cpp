/*
 * Checks how port numbers map to device paths, using a private tree in place of /dev, /sys and the
 * port directory. PortWorld builds that tree anew for each test and points the lookups at it
 * through environment variables, so a path remembered from one test would break the next. The name
 * tests need no files, and the last two tests check where the port directory itself is put and
 * when it is refused. The environment belongs to the whole process, so these tests cannot run side
 * by side in threads.
 */
#include "channels/portdirectory.h"
#include "common/ptypair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tdi::PortDirectory;

namespace {

// A private /dev, /sys and port directory. Device nodes are symlinks to the
// slave of a real pty.
class PortWorld : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/varen-portdir.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ports_ = root_ / "ports";
        dev_ = root_ / "dev";
        fs::create_directories(ports_);
        fs::create_directories(dev_);
        setenv("VAREN_PORT_DIR", ports_.c_str(), 1);
        setenv("VAREN_DEV_DIR", dev_.c_str(), 1);
        setenv("VAREN_SYS_DIR", (root_ / "sys").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VAREN_DEV_DIR");
        unsetenv("VAREN_SYS_DIR");
        fs::remove_all(root_);
    }

    // Each device made here leads to the same pty, so tests tell the ports apart by path and not
    // by what is behind them.
    void device(const std::string& name) { fs::create_symlink(tty_.slavePath(), dev_ / name); }
    // Writes the sysfs type of a serial port; the tests use "0" for a port with no UART behind it
    // and "4" for one that has it.
    void uart(const std::string& name, const std::string& type)
    {
        fs::create_directories(root_ / "sys/class/tty" / name);
        std::ofstream(root_ / "sys/class/tty" / name / "type") << type << "\n";
    }
    // create_symlink takes the target first and the new link second, the reverse of this helper.
    void entry(const std::string& name, const fs::path& target) { fs::create_symlink(target, ports_ / name); }

    testsupport::PtyPair tty_;
    fs::path root_, ports_, dev_;
};

} // namespace

TEST(PortDirectoryNames, PortNumbers)
{
    // Tries both sides of the range 1 to 254, then a leading zero, lower case, a missing number
    // and stray characters around the name, each of which gives -1.
    const std::pair<const char*, int> cases[] = {
        {"COM1", 1},   {"COM254", 254}, {"COM42", 42}, {"COM0", -1}, {"COM255", -1}, {"COM01", -1},
        {"com1", -1},  {"COM", -1},     {"COM1a", -1}, {"COM-1", -1}, {" COM1", -1}, {"", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PortDirectory::portNumber(name), number) << name;
}

TEST(PortDirectoryNames, HardwareNumbers)
{
    // The three families follow each other without overlap: ttyS adds 1 (ttyS31 gives 32), ttyUSB
    // adds 33 (ttyUSB63 gives 96) and ttyACM adds 97 (ttyACM99 gives 196). One past the end of a
    // family gives -1 and does not run into the next.
    const std::pair<const char*, int> cases[] = {
        {"ttyS0", 1},    {"ttyS31", 32},   {"ttyS32", -1},   {"ttyUSB0", 33},  {"ttyUSB63", 96},
        {"ttyUSB64", -1}, {"ttyACM0", 97}, {"ttyACM99", 196}, {"ttyACM100", -1}, {"ttyS01", -1},
        {"ttyUSB", -1},  {"tty0", -1},     {"ttyAMA0", -1},  {"pts/3", -1},    {"ttyUSB1x", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PortDirectory::hardwareNumber(name), number) << name;
}

TEST_F(PortWorld, EntriesAndHardwareMapToDevices)
{
    device("ttyS0");
    uart("ttyS0", "4");
    device("ttyS1"); // COM2, but the directory entry COM2 takes that number
    uart("ttyS1", "4");
    device("ttyS5"); // no UART behind it
    uart("ttyS5", "0");
    device("ttyS6"); // no serial-core type at all
    device("ttyUSB0");
    device("ttyACM5");
    device("ttyACM99");
    device("ttyUSB64"); // outside the USB range
    // ttyUSB1 would be number 34, but a plain file is no port; the entry COM34 below answers for
    // that number instead.
    std::ofstream(dev_ / "ttyUSB1") << "not a device";

    entry("COM2", tty_.slavePath());
    entry("COM3", tty_.slavePath());
    entry("COM4", root_ / "gone"); // dangling
    std::ofstream(ports_ / "COM5") << "not a tty";
    entry("COM300", tty_.slavePath()); // out of range
    entry("COM08", tty_.slavePath());  // not a canonical name
    // The same device now has two numbers, 33 by its hardware name and 34 by this entry.
    entry("COM34", dev_ / "ttyUSB0"); // a pinned name for a hardware tty

    const std::string ports = ports_.string(), dev = dev_.string();
    // Numbers 6 and 7 are ttyS5 and ttyS6, which lack a UART; 8 stays empty because COM08 does not
    // count; 97 would be ttyACM0, which is not there.
    const std::pair<int, std::string> cases[] = {
        {1, dev + "/ttyS0"},     {2, ports + "/COM2"},      {3, ports + "/COM3"}, {4, ""},
        {5, ""},                 {6, ""},                   {7, ""},              {8, ""},
        {33, dev + "/ttyUSB0"},  {34, ports + "/COM34"},    {102, dev + "/ttyACM5"},
        {196, dev + "/ttyACM99"}, {97, ""},                 {0, ""},              {255, ""},
        {-1, ""},
    };
    for (const auto& [number, path] : cases)
        EXPECT_EQ(PortDirectory::devicePath(number), path) << "COM" << number;

    // The numbers that have a path above, in rising order.
    EXPECT_EQ(PortDirectory::probe(), (std::vector<int>{1, 2, 3, 33, 34, 102, 196}));
}

// Only terminal devices are ports, told by sysfs where it knows the device
// and by the device number where it does not (pty slaves), and only links
// made for the terminal they lead to; the scan opens none of them.
TEST_F(PortWorld, OnlyTerminalDevicesArePorts)
{
    testsupport::PtyPair other;
    struct stat st{};
    ASSERT_EQ(stat(other.slavePath().c_str(), &st), 0);
    // sysfs has the last word: here it says this pty is no terminal.
    const fs::path classDir = root_ / "sys/dev/char" / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    // The folder is named after the device's major and minor number, such as 136:3, which is how
    // sysfs is asked about a device whatever its path.
    fs::create_directories(classDir);
    // The class folder this points to is not made, so only the text of the link can say what the
    // device is.
    fs::create_symlink("../../../class/misc", classDir / "subsystem");

    struct Case {
        const char* name;
        std::string target;
        bool port;
    };
    // COM1 and COM8 lead to the same pty; only the age of the COM8 link, set below, tells them
    // apart.
    const Case cases[] = {
        {"COM1", tty_.slavePath(), true},   {"COM2", "/dev/null", false},  {"COM3", "/dev/zero", false},
        {"COM4", "/dev/ptmx", false},       {"COM5", "/dev/urandom", false}, {"COM6", root_.string(), false},
        {"COM7", other.slavePath(), false}, {"COM8", tty_.slavePath(), false},
    };
    std::vector<int> expected;
    for (const auto& c : cases) {
        entry(c.name, c.target);
        if (c.port)
            expected.push_back(PortDirectory::portNumber(c.name));
    }
    // Left behind: linked before the pty it leads to was made (its number
    // was given again since).
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // AT_SYMLINK_NOFOLLOW sets the time of the link itself; without it the pty's own time would
    // change, and the link would still look new.
    ASSERT_EQ(utimensat(AT_FDCWD, (ports_ / "COM8").c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
    device("ttyACM0");
    fs::create_symlink("/dev/null", dev_ / "ttyUSB0");
    fs::create_symlink("/dev/zero", dev_ / "ttyS9");
    // With a UART type in place, ttyS9 can only be turned down for the device it leads to.
    uart("ttyS9", "4");
    // ttyACM0 is 0 + 97; added last, it keeps the expected list in rising order.
    expected.push_back(97);

    // The watch has to be in place before the scan. Being non-blocking, it lets the read at the
    // end fail at once when no open was seen, instead of waiting for one.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // This pty is behind COM1, COM8 and ttyACM0, so opening any of them would leave an event.
    ASSERT_GE(inotify_add_watch(watch, tty_.slavePath().c_str(), IN_OPEN), 0);

    EXPECT_EQ(PortDirectory::probe(), expected);
    for (const auto& c : cases)
        EXPECT_EQ(PortDirectory::devicePath(PortDirectory::portNumber(c.name)),
                  c.port ? (ports_ / c.name).string() : std::string())
            << c.name << " -> " << c.target;
    EXPECT_EQ(PortDirectory::devicePath(33), "") << "ttyUSB0 -> /dev/null";
    EXPECT_EQ(PortDirectory::devicePath(10), "") << "ttyS9 -> /dev/zero";
    EXPECT_EQ(PortDirectory::devicePath(97), (dev_ / "ttyACM0").string());

    // Room for one event with the longest file name. With too small a buffer the read would fail
    // even with an event waiting, and the check below would pass wrongly.
    char event[sizeof(inotify_event) + 256];
    EXPECT_LT(::read(watch, event, sizeof event), 0) << "the scan opened a tty";
    ::close(watch);
}

TEST_F(PortWorld, ProbeOfAnEmptyWorldIsEmpty) { EXPECT_TRUE(PortDirectory::probe().empty()); }

TEST(PortDirectoryPath, FallsBackToRuntimeDirAndCreatesItPrivate)
{
    char tmpl[] = "/tmp/varen-runtime.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string runtime = tmpl;
    const char* ports = std::getenv("VAREN_PORT_DIR");
    // The value is copied, because the pointer from getenv need not stay valid once the variable
    // is changed.
    const std::string savedPorts = ports ? ports : "";
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = xdg ? xdg : "";
    unsetenv("VAREN_PORT_DIR");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    const std::string dir = PortDirectory::path();
    EXPECT_EQ(dir, runtime + "/varen-diagnostics/ports");
    struct stat st{};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask leaves only the permission bits: the owner may do everything, group and others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PortDirectory::socketPath("diag"), dir + "/diag.sock");
    fs::remove_all(runtime);
    if (!savedPorts.empty())
        setenv("VAREN_PORT_DIR", savedPorts.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// The shared /tmp fallback: one folder per user that every program finds,
// used only while it is a private folder of that user. Otherwise there is
// no port directory, the reason names VAREN_PORT_DIR, and nothing is made
// in its place.
TEST(PortDirectoryPath, SharedFallbackIsOnePrivateFolderPerUser)
{
    char tmpl[] = "/tmp/varen-tmproot.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path tmp = tmpl;
    // With both variables gone, the lookup is left with the shared folder, whose place
    // VAREN_TMP_DIR takes here.
    unsetenv("VAREN_PORT_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("VAREN_TMP_DIR", tmp.c_str(), 1);
    const fs::path base = tmp / ("varen-diagnostics-" + std::to_string(getuid()));
    // Lists everything below the folder by relative name, sorted because directory order is not
    // fixed. Links to folders are listed but not entered, so the "elsewhere" case shows the link
    // itself.
    auto contents = [&tmp] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(tmp))
            names.push_back(e.path().lexically_relative(tmp).string());
        std::sort(names.begin(), names.end());
        return names;
    };

    EXPECT_EQ(PortDirectory::path(), (base / "ports").string());
    // The second call meets the folder made by the first and has to accept it as its own.
    EXPECT_EQ(PortDirectory::path(), (base / "ports").string());
    struct stat st{};
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> mine{base.filename().string(), (base.filename() / "ports").string()};
    EXPECT_EQ(contents(), mine);
    fs::remove_all(base);

    struct Case {
        const char* what;
        // Puts something unsuitable under the name of the user's folder before the lookup.
        std::function<void()> takeTheName;
    };
    // The modes are set in a separate step, since the umask would take bits away from a folder as
    // it is made. In 0720 the 2 is the group's right to write.
    const Case cases[] = {
        {"anyone may write to it", [&] { fs::create_directory(base); fs::permissions(base, fs::perms::all); }},
        {"its group may write to it", [&] { fs::create_directory(base); fs::permissions(base, fs::perms(0720)); }},
        {"a link to another folder", [&] { fs::create_directory(tmp / "elsewhere"); fs::create_directory_symlink(tmp / "elsewhere", base); }},
        {"a file", [&] { std::ofstream(base) << "x"; }},
    };
    // The warning is expected once for the whole process, not once per cause, so only the first
    // case looks for it. An earlier refusal in the same process would use it up.
    bool first = true;
    for (const auto& c : cases) {
        c.takeTheName();
        const std::vector<std::string> before = contents();
        testing::internal::CaptureStderr();
        const std::string dir = PortDirectory::path();
        // Looking twice within one capture shows that the second refusal adds no further line.
        const std::string again = PortDirectory::path();
        const std::string printed = testing::internal::GetCapturedStderr();
        std::string refusal;
        // Here the reason is handed to the caller, and it is the text that the printed warning has
        // to carry.
        EXPECT_EQ(PortDirectory::path(&refusal), "") << c.what;
        EXPECT_EQ(dir, "") << c.what;
        EXPECT_EQ(again, "") << c.what;
        EXPECT_NE(refusal.find(base.string()), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("set VAREN_PORT_DIR"), std::string::npos) << refusal;
        if (first)
            EXPECT_EQ(printed, "warning: " + refusal + "\n") << "said once, by the first look";
        else
            EXPECT_EQ(printed, "") << c.what;
        // Compares with the listing taken just before the lookups, so a folder made or replaced by
        // them would show.
        EXPECT_EQ(contents(), before) << c.what << ": nothing made in its place";
        first = false;
        // For the link case this removes only the link, so its target is removed separately; in
        // the other cases that target does not exist, which is no error.
        fs::remove_all(base);
        fs::remove_all(tmp / "elsewhere");
    }
    unsetenv("VAREN_TMP_DIR");
    fs::remove_all(tmp);
}
