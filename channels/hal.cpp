#include "hal.h"

#include "asyncpipe.h"
#include "asyncserial.h"
#include "ioservice.h"
#include "polledserial.h"
#include "portdirectory.h"
#include "readclock.h"
#include "serialoptions.h"

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// The channel layer's one object: its I/O service, the thread that runs it
// and the open channels.
struct Hal {
    std::shared_ptr<tdi::IoService> service = std::make_shared<tdi::IoService>();
    std::thread thread;
    bool started = false;
    std::vector<std::shared_ptr<tdi::IAsynComm>> channels;
    std::size_t channelCount = 0;
    std::shared_ptr<tdi::ReadClock> clock; // serial channels read on its tick; none: as bytes arrive

    // The run loop returns when the service is stopped, or when it runs out of
    // work after the work guard was released (a suspend with no channel
    // open). The thread then waits until it is needed again or told to end.
    std::mutex threadMutex;
    std::condition_variable wake;
    bool runAgain = false;
    bool endThread = false;

    void threadBody();
    void startThread();
    void stopThread();
    // Makes sure the service has its work guard and a thread running it.
    void keepServing();
    std::vector<std::shared_ptr<tdi::IAsynComm>>::iterator find(const Channel* channel);
};

void Hal::threadBody()
{
    for (;;) {
        service->run();
        std::unique_lock<std::mutex> lock(threadMutex);
        wake.wait(lock, [this] { return runAgain || endThread; });
        if (endThread)
            return;
        runAgain = false;
        service->ioService().restart();
    }
}

void Hal::startThread()
{
    if (thread.joinable())
        thread.join(); // a thread told to end earlier
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        endThread = false;
        runAgain = false;
    }
    service->ioService().restart();
    service->holdWork();
    thread = std::thread([this] { threadBody(); });
}

void Hal::stopThread()
{
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        endThread = true;
    }
    wake.notify_all();
    service->stop();
}

void Hal::keepServing()
{
    if (!started)
        return;
    service->holdWork();
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        runAgain = true;
    }
    wake.notify_all();
}

std::vector<std::shared_ptr<tdi::IAsynComm>>::iterator Hal::find(const Channel* channel)
{
    return std::find_if(channels.begin(), channels.end(),
                        [channel](const std::shared_ptr<tdi::IAsynComm>& c) { return c.get() == channel; });
}

namespace {

std::mutex& halMutex()
{
    static std::mutex mutex;
    return mutex;
}

Hal* instance = nullptr; // created on first halInit, never destroyed

bool valid(const Hal* hal) { return hal != nullptr && hal == instance; }

tdi::UInt32 openResult(const boost::system::error_code& ec)
{
    switch (ec.value()) {
    case EBUSY:
    case EACCES:
    case EPERM:
    case EADDRINUSE: // another pipe server has the name
        return tdi::hal::AccessDenied;
    default:
        // ENOENT, ENXIO, ENODEV, ECONNREFUSED (no pipe server) and every
        // other failure: the port cannot be had, and trying again won't help.
        return tdi::hal::NoSuchPort;
    }
}

} // namespace

tdi::UInt32 halInit(Hal** out)
{
    if (out == nullptr)
        return tdi::hal::Missing;
    std::lock_guard<std::mutex> lock(halMutex());
    if (instance == nullptr)
        instance = new Hal();
    *out = instance;
    return tdi::hal::Done;
}

tdi::UInt32 halStart(Hal* hal)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    if (!hal->started) {
        hal->started = true;
        hal->startThread();
    }
    return tdi::hal::Done;
}

tdi::UInt32 halStop(Hal* hal)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    if (hal->started) {
        hal->started = false;
        hal->stopThread();
    }
    return tdi::hal::Done;
}

namespace {

tdi::UInt32 openLocked(Hal* hal, const std::string& portName, int baud, unsigned channelId, int inQueue,
                       int outQueue, tdi::ReceiveHandler receive, tdi::SentHandler sent, tdi::ErrorHandler error,
                       Channel** out, boost::system::error_code& ec)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal) || out == nullptr)
        return tdi::hal::Missing;

    std::shared_ptr<tdi::IAsynComm> channel;
    if (baud == 0)
        channel = std::make_shared<tdi::AsyncPipe>(hal->service, channelId, receive, sent, error);
    else if (hal->clock)
        channel = std::make_shared<tdi::PolledSerial>(hal->clock, channelId, receive, sent, error);
    else
        channel = std::make_shared<tdi::AsyncSerial>(hal->service, channelId, receive, sent, error);

    channel->open(portName, inQueue, outQueue, ec);
    if (ec) {
        std::cout << "error : Serial port open() failed...ComPort Name=" << portName << ", e=" << ec.message()
                  << ". Error Code =" << ec.value() << std::endl;
        return openResult(ec);
    }

    const auto& options = tdi::SerialOptions::defaults();
    try {
        // A pipe has no line settings and says so; that is not a failure.
        channel->setOptions(baud, options.characterSize(), options.parity(), options.stopBits(),
                            options.flowControl());
    } catch (const std::exception& e) {
        std::cout << "error : Serial port setOptions() failed...ComPort Name=" << portName << ", e=" << e.what()
                  << ", Baud Rate =" << baud << std::endl;
        channel->close();
        return tdi::hal::SettingsRejected;
    }
    hal->keepServing();
    hal->channels.push_back(channel);
    ++hal->channelCount;
    *out = channel.get();
    return tdi::hal::Done;
}

} // namespace

tdi::UInt32 halOpen(Hal* hal, const char* name, int baud, unsigned channelId, int inQueue, int outQueue,
                    tdi::ReceiveHandler receive, tdi::SentHandler sent, tdi::ErrorHandler error, Channel** out,
                    tdi::PortProblem* problem)
{
    // One attempt, at once: the lock serialises every channel of every
    // device, so it is never held while waiting. Trying a port in use again
    // later is the caller's choice.
    const std::string portName = name ? name : "";
    boost::system::error_code ec;
    const tdi::UInt32 rc =
        openLocked(hal, portName, baud, channelId, inQueue, outQueue, receive, sent, error, out, ec);
    if (problem && ec) {
        // Outside the lock: finding a port's holder may look through every process.
        const int number = baud == 0 ? -1 : tdi::PortDirectory::portNumber(portName);
        *problem = tdi::PortProblem::of(ec, number > 0 ? tdi::PortDirectory::devicePath(number) : std::string());
    }
    return rc;
}

tdi::UInt32 halClose(Hal* hal, Channel** channel)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    if (channel == nullptr)
        return tdi::hal::NoChannel;
    auto it = hal->find(*channel);
    if (*channel == nullptr || it == hal->channels.end())
        return tdi::hal::NoChannel;
    (*it)->close();
    hal->channels.erase(it);
    --hal->channelCount;
    *channel = nullptr;
    return tdi::hal::Done;
}

tdi::UInt32 halWrite(Hal* hal, Channel* channel, const void* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    auto it = hal->find(channel);
    if (channel == nullptr || it == hal->channels.end())
        return tdi::hal::NoChannel;
    if (data == nullptr && length > 0)
        return tdi::hal::Missing;
    (*it)->write(data, length);
    return tdi::hal::Done;
}

tdi::UInt32 halSetBaudRate(Hal* hal, Channel* channel, int baud)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    auto it = hal->find(channel);
    if (channel == nullptr || it == hal->channels.end())
        return tdi::hal::NoChannel;
    const auto& options = tdi::SerialOptions::defaults();
    try {
        if ((*it)->setOptions(baud, options.characterSize(), options.parity(), options.stopBits(),
                              options.flowControl()))
            return tdi::hal::Done;
    } catch (const std::exception&) {
        // the port keeps whatever settings it had before the rejected one
    }
    return tdi::hal::SettingsRejected;
}

tdi::UInt32 halSuspend(Hal* hal, bool suspend)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    if (suspend)
        hal->service->releaseWork();
    else
        hal->keepServing();
    for (auto& channel : hal->channels)
        channel->setPaused(suspend);
    return tdi::hal::Done;
}

tdi::UInt32 halSetReadInterval(Hal* hal, unsigned microseconds)
{
    std::lock_guard<std::mutex> lock(halMutex());
    if (!valid(hal))
        return tdi::hal::Missing;
    const std::chrono::microseconds interval(microseconds);
    if (microseconds == 0)
        hal->clock.reset();
    else if (!hal->clock || hal->clock->interval() != interval)
        hal->clock = std::make_shared<tdi::ReadClock>(hal->service, interval);
    return tdi::hal::Done;
}
