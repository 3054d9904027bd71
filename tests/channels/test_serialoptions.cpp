/*
 * Checks the default serial line settings and the range check in the SerialOptions constructor.
 * Values are given in the order character size, parity, stop bits, flow control, and the first one
 * out of range decides the text of the exception.
 */
#include "channels/serialoptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

using tdi::SerialOptions;

TEST(SerialOptions, DefaultIsEightNoneOneNoFlow)
{
    const SerialOptions& d = SerialOptions::defaults();
    EXPECT_EQ(d.characterSize(), 8);
    EXPECT_EQ(d.parity(), 0);
    EXPECT_EQ(d.stopBits(), 0);
    EXPECT_EQ(d.flowControl(), 0);
}

TEST(SerialOptions, OutOfRangeValuesAreRejectedInOrder)
{
    struct Case {
        int charSize, parity, stopBits, flow;
        const char* error; // nullptr: accepted
    };
    // The accepted rows sit on the limits, 5 and 8 for the size and 0 and 2 for the others; the
    // rejected ones lie just outside. The last three rows repair one value at a time, so the error
    // moves on to the next check.
    const Case cases[] = {
        {5, 0, 0, 0, nullptr},
        {8, 2, 2, 2, nullptr},
        {4, 0, 0, 0, "invalid character_size value"},
        {9, 0, 0, 0, "invalid character_size value"},
        {8, -1, 0, 0, "invalid parity value"},
        {8, 3, 0, 0, "invalid parity value"},
        {8, 0, 3, 0, "invalid stop_bits value"},
        {8, 0, -1, 0, "invalid stop_bits value"},
        {8, 0, 0, 3, "invalid flow_control value"},
        // every value bad: the character size is checked first
        {0, 9, 9, 9, "invalid character_size value"},
        {8, 9, 9, 9, "invalid parity value"},
        {8, 0, 9, 9, "invalid stop_bits value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charSize << "," << c.parity << "," << c.stopBits << "," << c.flow);
        if (!c.error) {
            EXPECT_NO_THROW(SerialOptions(c.charSize, c.parity, c.stopBits, c.flow));
            continue;
        }
        try {
            SerialOptions(c.charSize, c.parity, c.stopBits, c.flow);
            // Reached only when the constructor did not throw; without it a missing check would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
