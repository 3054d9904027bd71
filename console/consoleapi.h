#pragma once

// The console's entry surface: connect a message receiver, and set a
// parameter, set a property or get a property of a console device. The
// calls run synchronously on the caller's thread and return result codes
// (0 done; see console/messages.h).
//
// Messages reach the receiver on whichever console thread produced them,
// as (device id, message type, size, pointer to the record). Replies come on
// the I/O thread that read them, while the channel is held for the delivery:
// a receiver hands them on rather than making requests of that device there
// (a close of the channel on another thread would wait for the delivery,
// and the delivery for the device). The record and a data line's bytes are
// valid only while the receiver runs; a receiver that hands a message on
// takes a console::MessageCopy first.

#include "messages.h"

#include <functional>

using ConsoleReceiver = std::function<void(int device, int msgType, unsigned size, const char* value)>;

tdi::UInt32 consoleConnectClient(const ConsoleReceiver& slot);
tdi::UInt32 consoleSetParam(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value);
tdi::UInt32 consoleSetProperty(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value);
tdi::UInt32 consoleGetProperty(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value);
