#pragma once

// Reply processors are created, found and destroyed through these plain
// functions. A processor's handle is its address. All processing runs on
// the single process-wide processor I/O thread, in the order it was queued.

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
// Queues the drop of what the processor has buffered towards the next reply,
// after the bytes pushed before the call.
unsigned processorReset(void* handle);
// Blocks until every work item queued before the call has run (tests, benches).
void processorDrain();
