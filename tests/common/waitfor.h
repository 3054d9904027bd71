#pragma once

// Waiting in tests for what a fixed sleep would only have hoped for: a
// condition polled until it holds or a deadline passes, and what a thread of
// a process is blocked in (to know that it waits before waking it). The
// deadlines are generous: they cost time only when a test fails.

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace testsupport {

constexpr std::chrono::milliseconds WaitDeadline{30000};

// Whether condition held within the time; it is looked at once more at the
// deadline. Looked at often at first, then every few milliseconds.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = WaitDeadline);

// The system call thread tid (of any process) is blocked in, from
// /proc/<tid>/syscall: its number (SYS_futex, SYS_epoll_wait, ...), or -1
// while it runs or when it cannot be told.
long blockedIn(pid_t tid);

// This thread's id, as blockedIn takes it.
pid_t threadId();

} // namespace testsupport
