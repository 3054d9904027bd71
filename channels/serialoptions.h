#pragma once

#include <cstdint>

namespace tdi {

// Line settings of a serial channel besides the baud rate. Construction
// checks every value and throws std::out_of_range on the first bad one.
class SerialOptions {
public:
    // characterSize 5..8; parity 0 none, 1 odd, 2 even; stopBits 0 one,
    // 1 one and a half, 2 two; flowControl 0 none, 1 software, 2 hardware.
    explicit SerialOptions(std::int32_t characterSize = 8, std::int32_t parity = 0, std::int32_t stopBits = 0,
                           std::int32_t flowControl = 0);

    std::int32_t characterSize() const { return characterSize_; }
    std::int32_t parity() const { return parity_; }
    std::int32_t stopBits() const { return stopBits_; }
    std::int32_t flowControl() const { return flowControl_; }

    // The process-wide default: 8 data bits, no parity, one stop bit, no flow control.
    static const SerialOptions& defaults();

private:
    std::int32_t characterSize_;
    std::int32_t parity_;
    std::int32_t stopBits_;
    std::int32_t flowControl_;
};

} // namespace tdi
