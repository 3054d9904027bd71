#include "interruption.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace varencli {

namespace {

std::atomic<bool> raised{false};
std::atomic<bool> raisedAgain{false};
std::atomic<int> firstSignal{0};
pthread_t owner;
int depth = 0; // Interruptions alive (all on the owner's thread)

void onSignal(int sig)
{
    // A signal that another thread took (one of the console's) goes on to
    // the owner, whose blocking call it is meant to end; it counts there.
    if (!pthread_equal(pthread_self(), owner)) {
        pthread_kill(owner, sig);
        return;
    }
    int none = 0;
    firstSignal.compare_exchange_strong(none, sig);
    if (raised.exchange(true))
        raisedAgain.store(true);
}

} // namespace

Interruption::Interruption()
{
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                  "a signal handler may only touch lock-free atomics");
    // A nested one keeps what came before it: a signal during a command's
    // start still ends the command.
    if (depth++ == 0) {
        raised.store(false);
        raisedAgain.store(false);
        firstSignal.store(0);
        owner = pthread_self();
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read returns EINTR
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    sigaction(SIGHUP, &action, &oldHup_);
}

Interruption::~Interruption()
{
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
    --depth;
}

const std::atomic<bool>& Interruption::flag() { return raised; }

const std::atomic<bool>& Interruption::secondFlag() { return raisedAgain; }

int Interruption::signalNumber() { return firstSignal.load(); }

std::string Interruption::signalName()
{
    switch (signalNumber()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

int Interruption::exitStatus() { return 128 + (signalNumber() != 0 ? signalNumber() : SIGINT); }

Failure Interruption::failure(const std::string& outcome)
{
    return Failure(exitStatus(), "interrupted by " + signalName() + (outcome.empty() ? "" : "; " + outcome));
}

bool Interruption::sleepUntil(std::chrono::steady_clock::time_point until)
{
    constexpr auto Check = std::chrono::milliseconds(20);
    while (!requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, Check));
    }
    return false;
}

} // namespace varencli
