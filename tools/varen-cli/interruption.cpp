#include "interruption.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace varencli {

namespace {

std::atomic<bool> raised{false};
std::atomic<bool> raisedAgain{false};
pthread_t owner;

void onSignal(int sig)
{
    // A signal that another thread took (one of the console's) goes on to
    // the owner, whose blocking call it is meant to end; it counts there.
    if (!pthread_equal(pthread_self(), owner)) {
        pthread_kill(owner, sig);
        return;
    }
    if (raised.exchange(true))
        raisedAgain.store(true);
}

} // namespace

Interruption::Interruption()
{
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
    raised.store(false);
    raisedAgain.store(false);
    owner = pthread_self();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read returns EINTR
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
}

Interruption::~Interruption()
{
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
}

const std::atomic<bool>& Interruption::flag() { return raised; }

const std::atomic<bool>& Interruption::secondFlag() { return raisedAgain; }

bool Interruption::sleepUntil(std::chrono::steady_clock::time_point until) const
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
