#include "channels/portdirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using tdi::PortDirectory;

namespace {

// A private /dev, /sys and port directory. Device nodes are symlinks to
// /dev/null, which is a character device like a tty.
class PortWorld : public testing::Test {
protected:
    void SetUp() override
    {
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

    void device(const std::string& name) { fs::create_symlink("/dev/null", dev_ / name); }
    void uart(const std::string& name, const std::string& type)
    {
        fs::create_directories(root_ / "sys/class/tty" / name);
        std::ofstream(root_ / "sys/class/tty" / name / "type") << type << "\n";
    }
    void entry(const std::string& name, const fs::path& target) { fs::create_symlink(target, ports_ / name); }

    fs::path root_, ports_, dev_;
};

} // namespace

TEST(PortDirectoryNames, PortNumbers)
{
    const std::pair<const char*, int> cases[] = {
        {"COM1", 1},   {"COM254", 254}, {"COM42", 42}, {"COM0", -1}, {"COM255", -1}, {"COM01", -1},
        {"com1", -1},  {"COM", -1},     {"COM1a", -1}, {"COM-1", -1}, {" COM1", -1}, {"", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PortDirectory::portNumber(name), number) << name;
}

TEST(PortDirectoryNames, HardwareNumbers)
{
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
    std::ofstream(dev_ / "ttyUSB1") << "not a device";

    entry("COM2", "/dev/null");
    entry("COM3", "/dev/null");
    entry("COM4", root_ / "gone"); // dangling
    std::ofstream(ports_ / "COM5") << "not a tty";
    entry("COM300", "/dev/null"); // out of range
    entry("COM08", "/dev/null");  // not a canonical name
    entry("COM34", dev_ / "ttyUSB0"); // a pinned name for a hardware tty

    const std::string ports = ports_.string(), dev = dev_.string();
    const std::pair<int, std::string> cases[] = {
        {1, dev + "/ttyS0"},     {2, ports + "/COM2"},      {3, ports + "/COM3"}, {4, ""},
        {5, ""},                 {6, ""},                   {7, ""},              {8, ""},
        {33, dev + "/ttyUSB0"},  {34, ports + "/COM34"},    {102, dev + "/ttyACM5"},
        {196, dev + "/ttyACM99"}, {97, ""},                 {0, ""},              {255, ""},
        {-1, ""},
    };
    for (const auto& [number, path] : cases)
        EXPECT_EQ(PortDirectory::devicePath(number), path) << "COM" << number;

    EXPECT_EQ(PortDirectory::probe(), (std::vector<int>{1, 2, 3, 33, 34, 102, 196}));
}

TEST_F(PortWorld, ProbeOfAnEmptyWorldIsEmpty) { EXPECT_TRUE(PortDirectory::probe().empty()); }

TEST(PortDirectoryPath, FallsBackToRuntimeDirAndCreatesItPrivate)
{
    char tmpl[] = "/tmp/varen-runtime.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string runtime = tmpl;
    const char* ports = std::getenv("VAREN_PORT_DIR");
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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PortDirectory::socketPath("diag"), dir + "/diag.sock");
    fs::remove_all(runtime);
    if (!savedPorts.empty())
        setenv("VAREN_PORT_DIR", savedPorts.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// The shared /tmp fallback is used only while it is a private folder of ours.
TEST(PortDirectoryPath, SharedFallbackMustBePrivate)
{
    unsetenv("VAREN_PORT_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    const std::string base = "/tmp/varen-diagnostics-" + std::to_string(getuid());
    const std::string dir = PortDirectory::path();
    EXPECT_EQ(dir, base + "/ports");

    struct stat st{};
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    ASSERT_EQ(chmod(base.c_str(), 0777), 0) << "somebody else could write here now";
    const std::string replacement = PortDirectory::path();
    chmod(base.c_str(), st.st_mode & 07777);
    EXPECT_NE(replacement.rfind(base + "/", 0), 0u) << replacement;
    ASSERT_FALSE(replacement.empty());
    struct stat mine{};
    ASSERT_EQ(stat(replacement.c_str(), &mine), 0);
    EXPECT_EQ(mine.st_mode & 0777, 0700u);
    fs::remove_all(fs::path(replacement).parent_path());
}
