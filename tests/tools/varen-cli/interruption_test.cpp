// varen-cli cut short: SIGINT, SIGTERM and SIGHUP while a command holds the
// port, and a port that goes away under a stack configuration load (the
// simulator vanishing and coming back on SIGUSR1 and SIGUSR2). Every
// command ends on its own path: what it unlocked is locked again, the port
// is released, it says so and exits with the signal's status or 3.

#include "clirun.h"
#include "modsimprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

using namespace clitest;

namespace {

// The main board's lock register as the module holds it ("00 \n": locked).
std::string mainBoardLock(const std::string& port)
{
    const CliRun run = cli({"read", "--raw", port, "43", "06", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// A stack configuration of the built-in stack, saved from the module.
std::string savedStack(const std::string& port)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    const std::string path = std::string(root ? root : "/tmp") + "/stack.json";
    const CliRun save = cli({"config", "save", port, path});
    EXPECT_EQ(save.status, 0) << save.err;
    return path;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The unlock of the main board as --verbose shows it going out.
const std::string UnlockLine = "\nw 43 01 6B 06\n";

TEST(VarenCliInterruption, ASignalLocksAgainWhatTheCommandUnlocked)
{
    const struct Case {
        std::vector<std::string> modsim; // the simulator's faults
        std::vector<std::string> command;
        int sig;
        int status;
    } cases[] = {
        {{}, {"config", "load", "--verbose"}, SIGINT, 130},
        {{}, {"config", "load", "--verbose"}, SIGTERM, 143},
        {{}, {"config", "load", "--verbose"}, SIGHUP, 129},
        // Replies late: the signal comes while the unlock's reply is awaited.
        {{"--fault", "delay:1500"}, {"write", "--unlock", "--verbose"}, SIGTERM, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front() + " " + ::testing::PrintToString(c.sig));
        std::vector<std::string> simArgs{"--board", "kmx"};
        simArgs.insert(simArgs.end(), c.modsim.begin(), c.modsim.end());
        testsupport::ModsimProcess modsim(simArgs);
        std::vector<std::string> args{"--timeout", "5"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        args.push_back(modsim.portName());
        if (c.command.front() == "config")
            args.push_back(savedStack(modsim.portName()));
        else
            args.insert(args.end(), {"40", "19", "03"});

        Background command(args);
        ASSERT_TRUE(command.waitFor([&] { return has("\n" + command.err(), UnlockLine); })) << command.err();
        const int status = command.end(c.sig);
        const std::string err = command.err();
        EXPECT_EQ(status, c.status) << err;
        EXPECT_TRUE(std::regex_search(
            err, std::regex("varen-cli: interrupted by SIG(INT|TERM|HUP); .*the main board (is )?locked again; " +
                            modsim.portName() + " released\n$")))
            << err;
        EXPECT_EQ(mainBoardLock(modsim.portName()), "00 \n");
    }
}

// A command that only reads: the signal ends its wait at once and the port
// is released (a command killed by it left the terminal exclusive).
TEST(VarenCliInterruption, ASignalReleasesThePort)
{
    testsupport::ModsimProcess modsim{{"--board", "kmx", "--fault", "delay:2000"}};
    Background read({"--timeout", "10", "read", modsim.portName(), "42"});
    ASSERT_TRUE(read.waitFor([&] {
        const CliRun ports = cli({"ports"});
        return std::regex_search(ports.out, std::regex(modsim.portName() + "\t[^\n]*in use by varen-cli"));
    }));
    EXPECT_EQ(read.end(SIGHUP), 129);
    EXPECT_EQ(read.err(), "varen-cli: interrupted by SIGHUP; " + modsim.portName() + " released\n");
    const CliRun after = cli({"read", "--raw", modsim.portName(), "42", "02", "1"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "B5 \n");
}

// The port goes away in the middle of a load: the load stops there (status
// 3), names the boards it may have left unlocked and locks them again if
// the port returns within the time-out.
TEST(VarenCliInterruption, ALoadStopsWhereItsPortGoesAway)
{
    for (const bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "the port returns" : "the port stays away");
        testsupport::ModsimProcess modsim{{"--board", "kmx"}};
        const std::string file = savedStack(modsim.portName());
        Background load({"--timeout", "3", "config", "load", "--verbose", modsim.portName(), file});
        // --verbose shows a command as it is sent, the next one once the
        // reply has come: the board is unlocked once a line follows the
        // unlock's, and only then does the port go.
        ASSERT_TRUE(load.waitFor([&] {
            const std::string err = "\n" + load.err();
            const auto at = err.find(UnlockLine);
            return at != std::string::npos && err.find('\n', at + UnlockLine.size()) != std::string::npos;
        })) << load.err();
        modsim.signal(SIGUSR1);
        ASSERT_TRUE(load.waitFor([&] { return has(load.err(), "varen-cli: " + modsim.portName() + " went away; "); }))
            << load.err();
        if (returns)
            modsim.signal(SIGUSR2);
        const int status = load.wait();
        const std::string err = load.err();
        EXPECT_EQ(status, 3) << err;
        const std::string lost = err.substr(err.find("varen-cli: " + modsim.portName() + " went away; "));
        EXPECT_TRUE(std::regex_match(
            lost, std::regex("varen-cli: " + modsim.portName() +
                             " went away; the main board may be unlocked; to lock again, waiting up to 3 s for "
                             "the port to return\n"
                             "varen-cli: " +
                             modsim.portName() +
                             " went away \\(was it unplugged\\?\\); [0-9]+ of the [0-9]+ commands were sent, the "
                             "rest not; the main board " +
                             (returns ? "locked again after the port returned\n"
                                      : "may still be unlocked \\(load the file again, or save the settings in the "
                                        "window, once the module answers\\)\n"))))
            << err;
        if (!returns)
            modsim.signal(SIGUSR2);
        ASSERT_TRUE(load.waitFor([&] { return has(cli({"ports"}).out, modsim.portName() + "\t"); }));
        EXPECT_EQ(mainBoardLock(modsim.portName()), returns ? "00 \n" : "6B \n");
    }
}

} // namespace
