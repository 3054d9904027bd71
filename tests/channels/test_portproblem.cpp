/*
 * Checks how a failed port open is explained: which error number gives which problem kind, which
 * process is named as the holder, and what halOpen passes back through its problem argument. The
 * parameterised suites call PortProblem's static functions directly, while the last test goes
 * through the Hal with real opens. The ports are pseudo-terminals linked into the port directory,
 * and the competing program is a forked child that keeps the terminal in exclusive mode. The pty
 * has to be made before its holder, because the child opens the slave path the pty creates.
 */
#include "channelrecorder.h"
#include "channels/hal.h"
#include "channels/portdirectory.h"
#include "channels/portproblem.h"
#include "common/portholder.h"
#include "common/ptypair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using testsupport::PortHolder;
using testsupport::PtyPair;
using tdi::PortProblem;

namespace {

struct ErrorCase {
    int error;
    PortProblem::Kind kind;
};

// Prints a failing parameter as its error number instead of raw bytes. It sits in the namespace of
// ErrorCase so that the test framework finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << "errno " << c.error; }

class PortProblemKind : public testing::TestWithParam<ErrorCase> {};

class PortProblemHolder : public testing::TestWithParam<PortHolder::Hold> {};

} // namespace

TEST_P(PortProblemKind, FollowsTheOpensError)
{
    const ErrorCase c = GetParam();
    // The table holds errno values, so the code is built in the system category; 0 there means
    // success and has to give None.
    EXPECT_EQ(PortProblem::kindOf(boost::system::error_code(c.error, boost::system::system_category())), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Errors, PortProblemKind,
                         testing::Values(ErrorCase{0, PortProblem::None}, ErrorCase{EBUSY, PortProblem::InUse},
                                         ErrorCase{EADDRINUSE, PortProblem::InUse},
                                         ErrorCase{EACCES, PortProblem::PermissionDenied},
                                         ErrorCase{EPERM, PortProblem::PermissionDenied},
                                         ErrorCase{ENOENT, PortProblem::NoDevice},
                                         ErrorCase{ENXIO, PortProblem::NoDevice},
                                         ErrorCase{ENODEV, PortProblem::NoDevice},
                                         ErrorCase{ECONNREFUSED, PortProblem::NoDevice}));

// The holder is found by its lock, or, when it takes none, among the
// processes that have the device open; this program never counts.
TEST_P(PortProblemHolder, NamesTheOtherProgram)
{
    PtyPair pty(21);
    EXPECT_EQ(PortProblem::holderOf(pty.slavePath()), "") << "only this program has it open";
    PortHolder holder(pty.slavePath(), "porthog", GetParam());
    ASSERT_GT(holder.pid(), 0);
    // Asked by the link this time, so the COM21 entry has to lead to the same device the child
    // opened by its slave path.
    EXPECT_EQ(PortProblem::holderOf(pty.linkPath()), holder.description());
    holder.release();
    // release() has waited for the child to exit, so this lookup cannot still catch it with the
    // device open.
    EXPECT_EQ(PortProblem::holderOf(pty.slavePath()), "");
    EXPECT_EQ(PortProblem::holderOf("/nonexistent/tty"), "");
}

INSTANTIATE_TEST_SUITE_P(Holds, PortProblemHolder,
                         testing::Values(PortHolder::Hold::Lock, PortHolder::Hold::ExclusiveOnly),
                         [](const testing::TestParamInfo<PortHolder::Hold>& info) {
                             return info.param == PortHolder::Hold::Lock ? "Lock" : "ExclusiveOnly";
                         });

// The Hal tells why an open failed: the port's holder, or nothing behind the name.
TEST(PortProblemOfHal, OpenFailuresSayWhy)
{
    Hal* hal = nullptr;
    ASSERT_EQ(halInit(&hal), tdi::hal::Done);
    ASSERT_EQ(halStart(hal), tdi::hal::Done);
    PtyPair pty(22);
    PortHolder holder(pty.slavePath(), "porthog");
    ASSERT_GT(holder.pid(), 0);
    ::symlink("/nonexistent/pts/99", (tdi::PortDirectory::path() + "/COM23").c_str()); // dangling entry

    struct Case {
        const char* name;
        tdi::UInt32 rc;
        PortProblem::Kind kind;
        std::string holder;
    };
    // COM23 has an entry that leads nowhere and COM24 has no entry at all; both must end in the
    // same code and kind, with no holder named.
    const Case cases[] = {
        {"COM22", tdi::hal::AccessDenied, PortProblem::InUse, holder.description()},
        {"COM23", tdi::hal::NoSuchPort, PortProblem::NoDevice, ""},
        {"COM24", tdi::hal::NoSuchPort, PortProblem::NoDevice, ""},
    };
    for (const Case& c : cases) {
        ChannelRecorder recorder;
        Channel* channel = nullptr;
        PortProblem problem;
        // Each capture has to be ended before the next round starts one, since the framework
        // allows only one at a time.
        testing::internal::CaptureStdout();
        const tdi::UInt32 rc = halOpen(hal, c.name, 115200, 1, 0, 0, recorder.receiver(), recorder.sentCounter(),
                                       recorder.errorSink(), &channel, &problem);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.rc) << c.name;
        EXPECT_EQ(problem.kind(), c.kind) << c.name;
        EXPECT_EQ(problem.holder(), c.holder) << c.name;
    }

    // With the child gone the COM22 refused above must open, which shows that the holder alone
    // caused the refusal.
    holder.release();
    ChannelRecorder recorder;
    Channel* channel = nullptr;
    PortProblem problem(PortProblem::InUse, "stale");
    ASSERT_EQ(halOpen(hal, "COM22", 115200, 1, 0, 0, recorder.receiver(), recorder.sentCounter(),
                      recorder.errorSink(), &channel, &problem),
              tdi::hal::Done);
    EXPECT_EQ(problem.kind(), PortProblem::InUse) << "an open that works leaves the caller's record alone";
    halClose(hal, &channel);
}
