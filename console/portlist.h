#pragma once

#include "messages.h"

#include <mutex>
#include <string>

namespace console {

// The process-wide list of available ports that devices read; the USB
// monitor replaces it when ports arrive or leave.
class PortList {
public:
    // The port number of name, or -1 (entries numbered -1 never match).
    static int lookup(const std::string& name);
    static bool contains(const std::string& name) { return lookup(name) != -1; }
    static void copyTo(PortEntries& out);
    static PortEntries snapshot();
    static void replace(const PortEntries& ports);

private:
    static std::mutex& mutex();
    static PortEntries& ports();
};

} // namespace console
