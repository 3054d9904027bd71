#pragma once

// The vocabulary that crosses between the console and its client: device
// ids and kinds, message types and their records, property and run-command
// ids, request records and result codes. Every message and request passes a
// pointer to one of these records with the record's size; a receiver accepts
// it only when type (or id) and size both match.

#include "channels/tditypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace console {

constexpr tdi::UInt16 StateDeviceId = 0xFFFF;

enum DeviceKind : int {
    GenericDeviceKind = 1,
    StateDeviceKind = 2,
};

// Kinds a client may ask for when adding a device (the module manager asks
// for 3, a 386-PBU module, and 4, a 372-KMX module).
constexpr bool isCreatableKind(int kind) { return kind == 0 || kind == 1 || kind == 3 || kind == 4; }

enum MessageType : tdi::UInt32 {
    MsgState = 0,
    MsgDeviceAdded = 2,
    MsgModuleRegistered = 3,
    MsgReply = 4,
    MsgPortList = 11,
    MsgPortState = 12,
};

enum PropertyId : tdi::UInt32 {
    PropPortList = 0,   // getProperty on the state device
    PropAddDevice = 1,  // state device
    PropRunCommand = 2, // state device
    PropOpenPort = 3,   // generic devices from here on
    PropPortName = 4,
    PropClosePort = 5,
    PropBaudRate = 6,
    PropProcessor = 7,
    PropCommand = 8,
    PropRemoveDevice = 9, // close the port now and take the device out of the console
    // State device, an int32: 0 stops watching for ports that come and go
    // (the list stays as it is). For a client that opens its one port and
    // ends: the watch's release, a wait of its own, then overlaps its work
    // in place of delaying its exit.
    PropWatchPorts = 10,
    // State device, an int32 of microseconds: how the ports opened from now
    // on are read. 0, the default: each as its bytes arrive, for the
    // quickest turnaround. More: every port together on one tick this far
    // apart, for a client with many busy lines (a reply is seen up to one
    // tick later). At most one second.
    PropReadInterval = 11,
};

enum RunCommand : int {
    RunNone = 0, // initial, and after a Reset has been carried out
    RunStart = 1,
    RunStop = 2,
    RunPause = 3,
    RunResume = 4,
    RunReset = 5,
};

enum ReplyKind : std::uint8_t {
    ReplyResultLine = 1,
    ReplyDataLine = 2,
};

namespace result {
constexpr tdi::UInt32 Done = 0;
constexpr tdi::UInt32 NotSupported = 0x40000003;   // property id not supported by this device
constexpr tdi::UInt32 BadValue = 0x40000008;       // null value, or port name not in the port list
constexpr tdi::UInt32 NoDevice = 0x40000009;       // no such device, or the port could not be opened
constexpr tdi::UInt32 ProcessorFailed = 0x20000004; // the reply processor could not be created
} // namespace result

constexpr std::uint16_t MessageTag = 298;

struct MessageHeader {
    std::uint16_t tag = MessageTag;
    std::uint8_t reserved0[2] = {};
    std::int32_t size = 0;      // the whole record, stamped when sent
    double time = 0.0;          // seconds since 1980-01-01 00:00 local time, stamped when sent
    std::uint8_t kind = 0;      // ReplyKind for message 4, 0 elsewhere
    std::uint8_t reserved1 = 0;
    std::uint16_t deviceId = 0; // sender, stamped when sent if still 0
    std::uint8_t reserved2[4] = {};
};

// Message 0, from the state device.
struct StateRecord {
    MessageHeader header;
    std::int32_t state = 0; // a RunCommand value
    std::uint8_t reserved[4] = {};
};

// Message 2, from the state device, answering an add-device request.
struct DeviceAddedRecord {
    MessageHeader header;
    MessageHeader unused;
    std::int32_t id = -1; // the new device's 16-bit id
    std::int32_t kind = 0;
    void* cookie = nullptr; // handed back unchanged from the request
    std::uint8_t reserved[4] = {};
};

// Message 4, from a generic device: one decoded part of a module's reply.
struct ReplyRecord {
    MessageHeader header; // header.kind: ReplyResultLine or ReplyDataLine
    MessageHeader unused;
    std::uint16_t length = 0; // text length without its NUL, or the data byte count
    std::uint8_t binary = 0;  // 0 for the result line, 1 for the data line
    std::uint8_t reserved = 0;
    const char* data = nullptr;
    // Data lines only: the reply's echo of its command line (the last line
    // before the result keyword), not terminated; echoLength 0 when the
    // module echoes nothing.
    std::uint16_t echoLength = 0;
    const char* echo = nullptr;
};

struct PortEntry {
    std::string name;     // "COM<n>"
    std::int32_t number = -1;

    bool operator==(const PortEntry& other) const { return name == other.name && number == other.number; }
};
using PortEntries = std::vector<PortEntry>;

// Message 11, from the state device: the available ports changed.
struct PortListRecord {
    MessageHeader header;
    PortEntries ports;
    std::uint8_t reserved[4] = {};
};

// Message 12, from a generic device: its port state or port name changed,
// or an open of the port has failed (again).
struct PortStateRecord {
    MessageHeader header;
    std::uint8_t open = 0;
    std::string portName; // "" when none
    std::uint8_t reserved[4] = {};
    // Why the last open failed (a tdi::PortProblem kind), 0 once it opens or
    // closes; for a port in use the other program, "" when it cannot be told.
    std::uint8_t problem = 0;
    std::string holder;
};

// Property 1 of the state device.
struct AddDeviceRequest {
    std::int32_t id = -1; // -1: any
    std::int32_t kind = 0;
    void* cookie = nullptr;
};

// Property 3 of a generic device. Only the baud rate is applied to the line;
// the channel always runs 8 data bits, no parity, one stop bit, no flow control.
struct PortConfiguration {
    std::int32_t baudRate = 115200;
    std::int32_t characterSize = 8;
    std::int32_t parity = 0;      // 0 none, 1 odd, 2 even
    std::int32_t stopBits = 0;    // 0 one, 1 one and a half, 2 two
    std::int32_t flowControl = 0; // 0 none, 1 software, 2 hardware
    std::int32_t processorType = 2; // 0 372-KMX, 1 386-PBU, 2 none
    std::string portName;         // as in the port list, e.g. COM3
};

// "COM<n>"
std::string portNameOf(int number);

} // namespace console
