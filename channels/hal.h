#pragma once

// The channel layer: plain functions that create, find, configure, write to,
// suspend and close channels by handle. Every function is serialised by one
// process-wide mutex. A channel's handle is its address.

#include "portproblem.h"
#include "tditypes.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <vector>

namespace tdi {
class IAsynComm;

// count new bytes are at the start of buffer; called on the Hal's I/O thread.
using ReceiveHandler =
    std::function<void(unsigned channelId, const std::vector<unsigned char>& buffer, unsigned count)>;
using SentHandler = std::function<void(unsigned count)>;
using ErrorHandler = std::function<void(const boost::system::error_code& error)>;

namespace hal {
constexpr UInt32 Done = 0;
constexpr UInt32 Missing = 0x80000001;         // null Hal handle
constexpr UInt32 NoChannel = 0x80000002;       // handle not in the channel list
constexpr UInt32 NoSuchPort = 0x80000003;      // port or pipe does not exist
constexpr UInt32 AccessDenied = 0x80000004;    // port in use
constexpr UInt32 SettingsRejected = 0x80000005;
} // namespace hal
} // namespace tdi

struct Hal;
using Channel = tdi::IAsynComm;

tdi::UInt32 halInit(Hal** out);
tdi::UInt32 halStart(Hal* hal);
tdi::UInt32 halStop(Hal* hal);
// baud 0 opens a pipe channel (a Unix-domain socket in the port directory);
// any other value a serial channel on the port named "COM<n>". One attempt,
// made at once: a port in use gives AccessDenied without waiting. When the
// port cannot be opened, problem (if given) receives the reason for the user.
tdi::UInt32 halOpen(Hal* hal, const char* name, int baud, unsigned channelId, int inQueue, int outQueue,
                    tdi::ReceiveHandler receive, tdi::SentHandler sent, tdi::ErrorHandler error,
                    Channel** out, tdi::PortProblem* problem = nullptr);
tdi::UInt32 halClose(Hal* hal, Channel** channel);
tdi::UInt32 halWrite(Hal* hal, Channel* channel, const void* data, std::size_t length);
tdi::UInt32 halSetBaudRate(Hal* hal, Channel* channel, int baud);
tdi::UInt32 halSuspend(Hal* hal, bool suspend);
// 0, the default: serial channels opened from now on read their bytes as
// they arrive (AsyncSerial). Any other value: they are read together on one
// tick this many microseconds apart (PolledSerial), which costs a process
// with many busy lines far fewer wake-ups, and a reply up to one interval.
// Channels already open keep how they read.
tdi::UInt32 halSetReadInterval(Hal* hal, unsigned microseconds);
