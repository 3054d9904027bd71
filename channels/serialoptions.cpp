/*
 * Range-checks four line settings as an object is built, so a SerialOptions that exists holds
 * values in range, and hands out one shared default instance.
 */
#include "serialoptions.h"

#include <stdexcept>

namespace tdi {

SerialOptions::SerialOptions(std::int32_t characterSize, std::int32_t parity, std::int32_t stopBits,
                             std::int32_t flowControl)
    : characterSize_(characterSize), parity_(parity), stopBits_(stopBits), flowControl_(flowControl)
{
    // Checked in parameter order: (9, 3, 0, 0) reports the character size, not the parity.
    if (characterSize < 5 || characterSize > 8)
        throw std::out_of_range("invalid character_size value");
    if (parity < 0 || parity > 2)
        throw std::out_of_range("invalid parity value");
    if (stopBits < 0 || stopBits > 2)
        throw std::out_of_range("invalid stop_bits value");
    if (flowControl < 0 || flowControl > 2)
        throw std::out_of_range("invalid flow_control value");
}

const SerialOptions& SerialOptions::defaults()
{
    // Built on the first call, and only once even if several threads arrive together.
    static const SerialOptions instance(8, 0, 0, 0);
    return instance;
}

} // namespace tdi
