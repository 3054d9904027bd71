/*
 * Runs a background thread that sleeps in one poll() over four descriptors: stop, udev, inotify
 * and recheck. Events only say that something changed; the port numbers handed to the callback
 * come from a fresh probe. Public calls reach the thread by writing to eventfds under the mutex,
 * which run() itself never takes. start() must therefore set up the descriptors and the callback
 * before the thread exists, and stop() must join it before tearing them down.
 */
#include "usbmonitor.h"

#include "channels/portdirectory.h"

#include <libudev.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace console {

namespace {

// The first poll is immediate, so if none succeeds the ninth falls about 8 seconds after the
// start.
constexpr int InitialPolls = 9;
constexpr auto PollInterval = std::chrono::milliseconds(1000);
constexpr uint32_t WatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Port directory entries that can change the port list: "COM<n>", not the
// pipe channels' sockets beside them.
bool isPortEntry(const char* name)
{
    const std::size_t n = std::strlen(name);
    // COM3 has 4 characters, so the n < 5 test skips the suffix comparison, which would start
    // before the name; COM3.sock reaches it and is rejected.
    return n > 3 && std::strncmp(name, "COM", 3) == 0 && (n < 5 || std::strcmp(name + n - 5, ".sock") != 0);
}

class Watches {
public:
    Watches()
    {
        udev_ = udev_new();
        if (udev_)
            monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        // If either step fails the pointer goes back to null, udevFd() gives -1, which poll()
        // ignores, and the inotify watch works alone.
        if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
                         udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
        // Non-blocking, because takeInotify() reads until nothing is left and also runs when
        // poll() has not reported data.
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watchDirectory();
    }
    ~Watches()
    {
        if (monitor_)
            udev_monitor_unref(monitor_);
        if (udev_)
            udev_unref(udev_);
        if (inotify_ >= 0)
            ::close(inotify_);
    }

    int udevFd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }
    int inotifyFd() const { return inotify_; }
    bool watching() const { return watch_ >= 0; }

    // (Re)creates and watches the port directory.
    void watchDirectory()
    {
        if (inotify_ >= 0 && watch_ < 0)
            watch_ = inotify_add_watch(inotify_, tdi::PortDirectory::path().c_str(), WatchMask);
    }

    // Reads what udev has; true with the status of a tty change.
    bool takeUdev(int& status)
    {
        bool relevant = false;
        while (monitor_) {
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (!device)
                break;
            const char* action = udev_device_get_action(device);
            // With several queued events the last one sets the status: add followed by remove
            // gives 1.
            status = !action ? 2 : std::strcmp(action, "add") == 0 ? 0 : std::strcmp(action, "remove") == 0 ? 1 : 2;
            relevant = true;
            udev_device_unref(device);
        }
        return relevant;
    }

    // Reads the inotify events; true with the status of a port entry change.
    bool takeInotify(int& status)
    {
        bool relevant = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // A late IN_IGNORED for an old watch must not clear a newer descriptor. With
                    // watch_ at -1, run() tries to watch the directory again.
                    if (event->wd == watch_)
                        watch_ = -1;
                    relevant = true;
                    status = 1;
                } else if (event->len && isPortEntry(event->name)) {
                    relevant = true;
                    status = (event->mask & (IN_DELETE | IN_MOVED_FROM)) ? 1 : (event->mask & IN_ATTRIB) ? 2 : 0;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        return relevant;
    }

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int inotify_ = -1;
    int watch_ = -1;
};

} // namespace

UsbMonitor::~UsbMonitor() { stop(); }

void UsbMonitor::start(Callback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_)
        return;
    // Stays true after stop(), so a stopped monitor cannot be started again.
    started_ = true;
    callback_ = std::move(callback);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    recheckFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

void UsbMonitor::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // run() never reads this counter back to zero, so the descriptor stays readable and every
    // later poll() on it returns at once.
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    }
    // Joining while holding mutex_ means the callback must not call this object's public methods.
    // Closing comes after the join, since run() uses the descriptors to its end.
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&stopFd_, &recheckFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    callback_ = nullptr;
}

void UsbMonitor::requestStop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    }
}

void UsbMonitor::recheck()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Before start() and after stop() the descriptor is -1 and the call does nothing. Writes add
    // up in the counter: three before the thread reads it cause one report.
    if (recheckFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(recheckFd_, &one, sizeof one);
    }
}

// The callback's answer matters only during the initial polling, which a true ends.
bool UsbMonitor::report(UsbDeviceStatus status)
{
    std::vector<int> ports = tdi::PortDirectory::probe();
    return callback_ && callback_(0, status, ports);
}

void UsbMonitor::run()
{
    // The watches are in place before the first probe, so a change after it
    // is seen; the probe itself reads the port directory and the devices, so
    // the list is complete at once: no reason to wait a poll interval.
    Watches watches;
    int polls = 0;
    auto nextPoll = std::chrono::steady_clock::now();
    for (;;) {
        const bool polling = polls < InitialPolls;
        // Without a watch on the port directory (it was removed), look again once a second.
        int timeout = -1;
        if (polling || !watches.watching()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - std::chrono::steady_clock::now());
            // Clamped to 0 because poll() takes a negative timeout as no limit.
            timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        pollfd fds[4] = {{stopFd_, POLLIN, 0},
                         {watches.udevFd(), POLLIN, 0},
                         {watches.inotifyFd(), POLLIN, 0},
                         {recheckFd_, POLLIN, 0}};
        int rc = ::poll(fds, 4, timeout);
        if (rc < 0 && errno != EINTR)
            break;
        // Checked ahead of the timeout and change handling, so no new probe begins once a stop is
        // seen.
        if (fds[0].revents)
            break;
        if (rc == 0) {
            nextPoll = std::chrono::steady_clock::now() + PollInterval;
            if (!watches.watching()) {
                watches.watchDirectory();
                // Entries may have changed while nothing watched the directory, so a regained
                // watch is followed by a probe; during the initial polling the report below does
                // that.
                if (watches.watching() && !polling)
                    report(0);
            }
            if (polling) {
                ++polls;
                if (report(0))
                    polls = InitialPolls;
            }
            continue;
        }
        int status = 2;
        bool changed = false;
        if (fds[3].revents) {
            uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(recheckFd_, &count, sizeof count);
            changed = true;
        }
        if (fds[1].revents)
            changed |= watches.takeUdev(status);
        if (fds[2].revents)
            changed |= watches.takeInotify(status);
        if (changed) {
            // Let a burst of related events settle into one report (a stop
            // ends the wait: a program that ends does not wait for it).
            pollfd stop{stopFd_, POLLIN, 0};
            if (::poll(&stop, 1, 20) > 0)
                break;
            // Draining again folds the rest of the burst into this report, whose status stays that
            // of the first batch.
            int ignored = 2;
            watches.takeUdev(ignored);
            watches.takeInotify(ignored);
            if (report(status) && polling)
                polls = InitialPolls;
        }
    }
}

} // namespace console
