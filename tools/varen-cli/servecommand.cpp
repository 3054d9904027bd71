/*
 * Loads the configuration, starts the metrics server and one poller for each module, then loops
 * until a signal comes. The pollers' callbacks leave their newest round in a map guarded by a
 * mutex; the loop takes the rounds out, decodes them and writes the samples to the registry, which
 * the server renders for a scrape. Decoding also yields the commands a poller reads next, so
 * control runs back to the pollers.
 */
#include "servecommand.h"

#include "cliprogram.h"
#include "consolehub.h"
#include "escapedtext.h"
#include "interruption.h"
#include "metricsserver.h"
#include "modulepoller.h"
#include "statusmetrics.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace varencli {

namespace {

// A module that has not replied yet has no time and is given as 0.
double epochSeconds(const std::optional<std::chrono::system_clock::time_point>& time)
{
    return time ? std::chrono::duration<double>(time->time_since_epoch()).count() : 0;
}

} // namespace

std::chrono::microseconds ServeCommand::readInterval(int fastestBaud)
{
    constexpr long long BitsPerCharacter = 10; // start, eight data bits, stop
    // At 9600 baud this gives 80000000 / 9600 = 8333 us. At 4000000 baud it gives 20, raised to
    // 250 below, and at 300 baud 266666, cut to 10000. A rate of zero or less takes 10000 without
    // dividing.
    const long long microseconds = fastestBaud > 0 ? 8 * BitsPerCharacter * 1000000 / fastestBaud : 10000;
    return std::chrono::microseconds(std::clamp(microseconds, 250LL, 10000LL));
}

int ServeCommand::run(const std::string& configPath, const std::string& listen, const CliOptions& options)
{
    ServeConfig config;
    try {
        // Loaded before anything is opened, so a refused file ends the command with no port or
        // address taken.
        config = ServeConfig::load(configPath);
    } catch (const ServeConfig::Error& error) {
        throw Failure(ExitFileRefused, std::string(error.what()) + " (the configuration is refused; see varen-cli(1), SERVE)");
    }

    // SIGINT and SIGTERM end the service on its own path: the pollers
    // stopped, every port closed and released.
    Interruption interruption;

    // The pollers' callbacks hold references to these three, so they are declared before the
    // pollers and outlive them even when an exception unwinds this function.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, ModulePoller::Round> rounds; // the latest of each module not yet decoded

    StatusMetrics decoder; // the pages' scripts, on this thread
    MetricsRegistry registry;
    std::vector<MetricsRegistry::Labels> moduleLabels;
    for (const auto& module : config.modules) {
        MetricsRegistry::Labels labels{{"module", module.name}, {"port", module.port}, {"board", module.board}};
        labels.insert(labels.end(), module.labels.begin(), module.labels.end());
        moduleLabels.push_back(labels);
        // Entered before the server exists, so even the first scrape finds each module, with
        // counters at their defaults.
        registry.setCounters(module.name, labels, {});
    }

    const std::string address = !listen.empty() ? listen : !config.listen.empty() ? config.listen : DefaultListen;
    std::unique_ptr<MetricsServer> server;
    // An address the server cannot use ends the command here, before any poller is made.
    try {
        server = std::make_unique<MetricsServer>(address, [&registry] { return registry.render(); });
    } catch (const std::exception& error) {
        throw Failure(ExitUsage, error.what());
    }
    std::cerr << "varen-cli: serving " << config.modules.size() << " module" << (config.modules.size() == 1 ? "" : "s")
              << " at http://" << server->address() << "/metrics" << std::endl;

    // The console for the service's whole run, its ports read on one tick.
    const auto hub = ConsoleHub::acquire();
    // One interval is set for all ports, so it has to suit the fastest line.
    int fastest = 0;
    for (const auto& module : config.modules)
        fastest = std::max(fastest, module.baud);
    // The property is passed as a pointer and a size, so the width of this variable matters. The
    // value is at most 10000 and fits.
    std::int32_t interval = static_cast<std::int32_t>(readInterval(fastest).count());
    consoleSetProperty(console::StateDeviceId, console::PropReadInterval, sizeof interval, &interval);

    std::vector<std::unique_ptr<ModulePoller>> pollers;
    for (std::size_t i = 0; i < config.modules.size(); ++i) {
        const auto& module = config.modules[i];
        // A copy for each module, in which the file's baud replaces the one given on the command
        // line.
        CliOptions moduleOptions = options;
        moduleOptions.baud = module.baud;
        moduleOptions.model = "372";
        // The index is captured by value because it changes with the loop; the rest is shared by
        // reference.
        pollers.push_back(std::make_unique<ModulePoller>(
            module.port, decoder.plan(module.board), moduleOptions, [&, i](const ModulePoller::Round& round) {
                std::lock_guard<std::mutex> lock(mutex);
                // Overwrites a round not yet taken, so a slow decode costs old rounds and the map
                // never outgrows the number of modules.
                rounds[i] = round;
                changed.notify_all();
            }));
    }

    // Empty at first, which differs from both true and false, so the first round of each module is
    // always reported, and later ones only on a change.
    std::vector<std::optional<bool>> wasUp(config.modules.size());
    // Each module's decoded samples, made again at most every DecodeInterval:
    // a scrape seldom comes more often, and decoding costs more than reading.
    std::vector<bool> decoded(config.modules.size()); // its decoded series are in the registry
    std::vector<std::chrono::steady_clock::time_point> decodedAt(config.modules.size());
    while (true) {
        std::map<std::size_t, ModulePoller::Round> taken;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // No code here notifies the condition on a signal, so the time-out is what gets the
            // flag looked at while no rounds arrive.
            changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return interruption.requested() || !rounds.empty(); });
            if (interruption.requested())
                break;
            // Swapped out under the lock and decoded without it, so callbacks need not wait for a
            // decode.
            taken.swap(rounds);
        }
        for (const auto& [i, round] : taken) {
            const auto& module = config.modules[i];
            registry.setCounters(module.name, moduleLabels[i],
                                 {round.up, round.reads, round.failedReads, epochSeconds(round.lastReply)});
            const auto now = std::chrono::steady_clock::now();
            // Clearing the flag makes the first round after a return decode at once, whatever is
            // left of DecodeInterval, and keeps the series from being emptied again on each
            // further failed round.
            if (!round.up) {
                if (decoded[i]) {
                    decoded[i] = false; // its series go stale
                    registry.set(module.name, moduleLabels[i], {});
                }
            } else if (!decoded[i] || now - decodedAt[i] >= DecodeInterval) {
                decodedAt[i] = now;
                try {
                    auto result = decoder.decode(module.board, round.answers);
                    registry.set(module.name, moduleLabels[i], std::move(result.samples));
                    decoded[i] = true;
                    pollers[i]->setCommands(std::move(result.nextCommands));
                } catch (const std::exception& error) {
                    // Old samples are dropped rather than served on, and the next good round is
                    // decoded without waiting for DecodeInterval.
                    decoded[i] = false;
                    registry.set(module.name, moduleLabels[i], {});
                    std::cerr << "varen-cli: " << EscapedText::of(module.name) << ": its registers could not be decoded: "
                              << error.what() << std::endl;
                }
            }
            if (wasUp[i] != round.up) {
                if (round.up)
                    std::cerr << "varen-cli: " << EscapedText::of(module.name) << " (" << module.port << ") answers" << std::endl;
                else
                    std::cerr << "varen-cli: " << EscapedText::of(module.name) << " (" << module.port << "): " << round.problem
                              << "; trying again every "
                              << std::chrono::duration_cast<std::chrono::seconds>(ModulePoller::RetryInterval).count()
                              << " s" << std::endl;
                wasUp[i] = round.up;
            }
        }
    }
    // The break has already released the mutex, which a callback still running needs in order to
    // finish. Done before the message, so that it is printed once the pollers are gone.
    pollers.clear();
    std::cerr << "varen-cli: stopped" << std::endl;
    return ExitSuccess;
}

} // namespace varencli
