// Parameters, properties and the time stamp of the processors.

#include "recorder.h"
#include "waitfor.h"

#include "processor/processorregistry.h"
#include "processor/varen372kmxprocessor.h"
#include "processor/varen386pbuprocessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace Processor;

namespace {

// The base class on its own, to see its type.
class PlainProcessor : public AbstractDataProcessor {
public:
    // Both overrides answer Done and touch nothing, so what the tests see of this class comes from
    // the base class alone.
    PlainProcessor() : AbstractDataProcessor(nullptr) {}
    unsigned process(const char*, unsigned, int) override { return Done; }
    unsigned setProperty(unsigned, void*) override { return Done; }
};

// The processors get a null callback, so tests that use this feed them no bytes; the time stamp
// test needs a reply and builds its own processor.
std::unique_ptr<AbstractDataProcessor> make(int type)
{
    switch (type) {
    case Type372KMX: return std::make_unique<Varen372KMXProcessor>(nullptr);
    case Type386PBU: return std::make_unique<Varen386PBUProcessor>(nullptr);
    default: return std::make_unique<PlainProcessor>();
    }
}

TEST(ProcessorParams, TypeOfEachClass)
{
    for (int type : {Type372KMX, Type386PBU, TypeNone}) {
        auto p = make(type);
        EXPECT_EQ(p->getType(), type);
        // getParam also answers Done for an id it does not know and then writes nothing, so the
        // result alone would not show that the type was reported.
        std::int32_t reported = -1;
        EXPECT_EQ(p->getParam(1, 4, &reported), Done);
        EXPECT_EQ(reported, type);
    }
}

struct ParamCase {
    bool set;       // setParam, else getParam
    int id;
    int size;
    unsigned result;
    bool writes;    // getParam: the value was written
};

// Parameter 0 starts at 228; only id 0 with size 2 stores; a getParam of an
// unknown id writes nothing and still answers done.
TEST(ProcessorParams, SetAndGetTable)
{
    const ParamCase cases[] = {
        {false, 0, 2, Done, true},         {false, 0, 4, WrongSize, false}, {false, 0, 1, WrongSize, false},
        {false, 1, 4, Done, true},         {false, 1, 2, WrongSize, false}, {false, 2, 4, Done, false},
        {false, -1, 2, Done, false},       {true, 0, 4, WrongSize, false},  {true, 0, 1, WrongSize, false},
        {true, 1, 2, UnknownParam, false}, {true, -3, 4, UnknownParam, false},
    };
    for (int type : {Type372KMX, Type386PBU}) {
        for (const auto& c : cases) {
            // A new processor for each row keeps one call from hiding or causing the outcome of
            // the next.
            auto p = make(type);
            unsigned char value[8];
            // The fill marks untouched memory. Parameter 0 starts at 228, which is 0xE4 in its low
            // byte, so a real write changes value[0]. For the set rows the same fill is the input:
            // stored by mistake, it would read back as 0xEEEE instead of 228.
            std::memset(value, 0xEE, sizeof value);
            const unsigned r = c.set ? p->setParam(c.id, c.size, value) : p->getParam(c.id, c.size, value);
            EXPECT_EQ(r, c.result) << (c.set ? "set" : "get") << " id " << c.id << " size " << c.size;
            if (!c.set) {
                EXPECT_EQ(value[0] != 0xEE, c.writes) << "get id " << c.id << " size " << c.size;
            }
            std::uint16_t p0 = 0;
            EXPECT_EQ(p->getParam(0, 2, &p0), Done);
            EXPECT_EQ(p0, 228) << "parameter 0 changed by a refused call";
        }
    }
}

TEST(ProcessorParams, SetParamStoresParameterZero)
{
    auto p = make(Type386PBU);
    std::uint16_t value = 0xBEEF, read = 0;
    EXPECT_EQ(p->setParam(0, 2, &value), Done);
    EXPECT_EQ(p->getParam(0, 2, &read), Done);
    EXPECT_EQ(read, 0xBEEF);
}

TEST(ProcessorParams, SetPropertyAcceptsAnything)
{
    for (int type : {Type372KMX, Type386PBU}) {
        auto p = make(type);
        int v = 5;
        EXPECT_EQ(p->setProperty(0, nullptr), Done);
        EXPECT_EQ(p->setProperty(sizeof v, &v), Done);
        // The size claims 1048576 bytes while v is a single int, so setProperty must not read as
        // much as it is told.
        EXPECT_EQ(p->setProperty(1u << 20, &v), Done);
    }
}

// tick() refreshes the time stamp only when it is more than a second old,
// and never disturbs a reply in progress.
TEST(ProcessorParams, TickRefreshesStaleTimeStampOnly)
{
    Recorder rec;
    Varen372KMXProcessor p(rec.callback());
    const std::string head = "COMMAND SUCCESSFUL\r\n42 \r";
    p.process(head.data(), unsigned(head.size()), 0);
    const auto first = p.timeStamp();
    p.tick();
    EXPECT_EQ(p.timeStamp(), first);
    // Ticks until one refreshes the stamp: that must be more than a second on.
    EXPECT_TRUE(testsupport::waitFor([&] {
        p.tick();
        return p.timeStamp() != first;
    })) << "no tick refreshed the time stamp";
    EXPECT_GT(p.timeStamp() - first, 1'000'000'000);
    EXPECT_EQ(p.buffered(), head);
    p.process("Model372>", 9, 0);
    EXPECT_EQ(rec.take(), reply("COMMAND SUCCESSFUL", "42 "));
}

} // namespace
