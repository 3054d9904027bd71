/*
 * Writes a page key as hex text, naming the segment only when it is not 0.
 */
#include "pagekey.h"

#include "hex.h"

namespace modsim {

std::string describe(PageKey key)
{
    if (key.segment == 0)
        return Hex::byte(key.page);
    return Hex::byte(static_cast<std::uint8_t>(key.segment)) + ":" + Hex::byte(key.page);
}

} // namespace modsim
