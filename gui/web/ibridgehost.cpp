/*
 * Holds one weak host reference, set and locked through slot().
 */
#include "ibridgehost.h"

namespace {
std::weak_ptr<IBridgeHost>& slot()
{
    static std::weak_ptr<IBridgeHost> host;
    return host;
}
} // namespace

void IBridgeHost::setInstance(const std::shared_ptr<IBridgeHost>& host) { slot() = host; }

// Null until a host is set, and after its last owner releases it.
std::shared_ptr<IBridgeHost> IBridgeHost::instance() { return slot().lock(); }
