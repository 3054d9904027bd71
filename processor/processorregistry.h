#pragma once

// Reply processors are created, found and destroyed through these plain
// functions. A processor's handle is its address. Queued work (pushes and
// ticks) runs on the single process-wide processor I/O thread, in the order
// it was queued; processorProcess, processorReset and processorSetProperty
// run on the caller's thread. No two calls into one processor ever run at
// the same time.

#include "idataprocessor.h"

namespace Processor {
constexpr unsigned Done = 0x20000000;
constexpr unsigned UnknownType = 0x20000001;
constexpr unsigned NoSuchHandle = 0x20000002;
constexpr unsigned WrongSize = 0x20000003;
constexpr unsigned CreateFailed = 0x20000004; // reported by the generic device
constexpr unsigned UnknownParam = 0x20000005;

constexpr int Type372KMX = 0;
constexpr int Type386PBU = 1;
constexpr int TypeNone = 2;
} // namespace Processor

unsigned processorCreate(int type, void** handle, Processor::Callback callback);
unsigned processorDestroy(void* handle);
unsigned processorSetProperty(void* handle, unsigned size, void* value);
unsigned processorTick(void* handle);
// The bytes are not copied: the caller keeps them unchanged until the queued
// work item has run.
unsigned processorPush(void* handle, const char* data, unsigned length, int argument);
// Frames the bytes at once, on the caller's thread: the callback runs before
// this returns, with the processor's lock held (so it must not call into the
// same processor). The receive path of a device uses it, so a reply is
// handed on by the thread that read its last bytes.
unsigned processorProcess(void* handle, const char* data, unsigned length, int argument);
// Drops what the processor has buffered towards the next reply, at once:
// the bytes processed before the call go, those processed after it start a
// new reply. (Bytes still queued by processorPush are framed after it.)
unsigned processorReset(void* handle);
// Blocks until every work item queued before the call has run (tests, benches).
void processorDrain();
