// The exporter's configuration file: what it reads, and every refusal with
// its line and reason.

#include "servecommand.h"
#include "serveconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using varencli::ServeConfig;

// Feeds configuration texts to ServeConfig::parse() and checks the modules it returns, or the
// start of the error it throws, which names the file, the line and the reason. ServeConfig::load()
// is tried only on a path that cannot be read. A last test checks how ServeCommand derives its
// read interval from the line speed.
TEST(ServeConfigTest, ReadsModulesWithTheirLabels)
{
    const auto config = ServeConfig::parse(R"(listen = "0.0.0.0:9500"

[[module]]
name = "north-1"
port = "COM33"
board = "kmx"
labels = { site = "north", rack = "1" }

[[module]]
name = "north-2"
port = "COM34"
board = "wqn2"
baud = 57600
)",
                                           "exporter.toml");
    EXPECT_EQ(config.listen, "0.0.0.0:9500");
    ASSERT_EQ(config.modules.size(), 2u);
    EXPECT_EQ(config.modules[0].name, "north-1");
    EXPECT_EQ(config.modules[0].port, "COM33");
    EXPECT_EQ(config.modules[0].board, "kmx");
    // This module gives no baud, so 115200 is the default; the second one sets its own.
    EXPECT_EQ(config.modules[0].baud, 115200);
    EXPECT_EQ(config.modules[0].labels, (std::map<std::string, std::string>{{"rack", "1"}, {"site", "north"}}));
    EXPECT_EQ(config.modules[1].baud, 57600);
}

TEST(ServeConfigTest, RefusesWithLineAndReason)
{
    const std::string module = "[[module]]\nname = \"a\"\nport = \"COM1\"\nboard = \"kmx\"\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[[module]\n", "x.toml:1: "},
        {"", "x.toml:1: no modules"},
        {"listen = \"nowhere\"\n" + module, "x.toml:1: 'listen' must be ADDRESS:PORT"},
        {"colour = 1\n" + module, "x.toml:1: unknown setting 'colour'"},
        {"[[module]]\nname = \"a\"\nboard = \"kmx\"\n", "x.toml:1: the module has no 'port'"},
        {"[[module]]\nname = \"a\"\nport = \"ttyS0\"\nboard = \"kmx\"\n", "x.toml:3: 'ttyS0' is not a port name"},
        {"[[module]]\nname = \"a\"\nport = \"COM1\"\nboard = \"pbu\"\n", "x.toml:4: board 'pbu' is not kmx, wqn2 or mcx"},
        {module + "baud = 10\n", "x.toml:5: 'baud' must be a whole number"},
        {module + "baud = \"fast\"\n", "x.toml:5: 'baud' must be a whole number"},
        {module + "speed = 1\n", "x.toml:5: unknown module setting 'speed'"},
        {module + "labels = { module = \"x\" }\n", "x.toml:5: label 'module' is set by the exporter itself"},
        {module + "labels = { \"bad-name\" = \"x\" }\n", "x.toml:5: label 'bad-name' is not a Prometheus label name"},
        {module + "labels = { site = 3 }\n", "x.toml:5: label 'site' must be a text"},
        {module + "\n[[module]]\nname = \"a\"\nport = \"COM2\"\nboard = \"kmx\"\n", "x.toml:7: a second module is named 'a'"},
        {module + "\n[[module]]\nname = \"b\"\nport = \"COM1\"\nboard = \"kmx\"\n", "x.toml:8: a second module is on COM1"},
    };
    for (const auto& c : cases) {
        try {
            ServeConfig::parse(c.text, "x.toml");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ServeConfig::Error& error) {
            // Compares only the beginning of the message. For the broken header that is just the
            // position, as the rest is not pinned down.
            EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << c.text << "\n→ " << error.what();
        }
    }
    // A file that cannot be: below a regular file of the test's own.
    const std::string root = std::getenv("VAREN_TEST_ROOT");
    std::ofstream(root + "/a-file") << "";
    const std::string unreadable = root + "/a-file/x.toml";
    try {
        ServeConfig::load(unreadable);
        ADD_FAILURE();
    } catch (const ServeConfig::Error& error) {
        EXPECT_EQ(error.what(), unreadable + ":0: cannot be read");
    }
}

// Eight characters of ten bits are 80 bits: at 115200 baud 694.4 microseconds, cut to 694, and at
// 57600 baud 1388. The result is held between 250 and 10000: 2400 baud would give 33333 and 921600
// only 86. A speed of 0 gives the upper limit.
TEST(ServeCommandTest, ReadsOnATickOfEightCharactersAtTheFastestLine)
{
    const struct {
        int baud;
        long long microseconds;
    } cases[] = {{115200, 694}, {57600, 1388}, {9600, 8333}, {2400, 10000}, {921600, 250}, {0, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(varencli::ServeCommand::readInterval(c.baud).count(), c.microseconds) << c.baud;
}
