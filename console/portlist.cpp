/*
 * Keeps one list behind one mutex and passes it in and out by value, so callers hold no reference
 * into it once the lock is released.
 */
#include "portlist.h"

#include <algorithm>

namespace console {

std::string portNameOf(int number) { return "COM" + std::to_string(number); }

std::mutex& PortList::mutex()
{
    static std::mutex m;
    return m;
}

// Built on first use, like the mutex; callers hold mutex() for as long as they use the reference.
PortEntries& PortList::ports()
{
    static PortEntries list;
    return list;
}

int PortList::lookup(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex());
    const auto& list = ports();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PortEntry& e) { return e.number != -1 && e.name == name; });
    return it == list.end() ? -1 : it->number;
}

void PortList::copyTo(PortEntries& out)
{
    std::lock_guard<std::mutex> lock(mutex());
    out = ports();
}

PortEntries PortList::snapshot()
{
    PortEntries copy;
    copyTo(copy);
    return copy;
}

void PortList::replace(const PortEntries& list)
{
    std::lock_guard<std::mutex> lock(mutex());
    ports() = list;
}

} // namespace console
