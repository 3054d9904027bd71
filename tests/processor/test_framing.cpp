// Reply framing of the two model processors, called directly.

#include "recorder.h"

#include "processor/processorregistry.h"
#include "processor/varen372kmxprocessor.h"
#include "processor/varen386pbuprocessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Processor;

namespace {

const std::string OK = "COMMAND SUCCESSFUL";
const std::string FAIL = "COMMAND FAILED";

std::unique_ptr<AbstractDataProcessor> makeProcessor(int type, Recorder& rec)
{
    if (type == Type372KMX)
        return std::make_unique<Varen372KMXProcessor>(rec.callback());
    return std::make_unique<Varen386PBUProcessor>(rec.callback());
}

unsigned feed(AbstractDataProcessor& p, const std::string& bytes)
{
    return p.process(bytes.data(), unsigned(bytes.size()), 0);
}

struct FramingCase {
    const char* name;
    int type;
    std::vector<std::string> blocks;
    int completesAt;              // index of the block that completes the reply, -1 for none
    std::vector<Emitted> expected; // what that block emits
    std::string left = {};         // what stays buffered after it: the start of the next reply
};

const std::string WholePageData = [] {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += "5A ";
    return s;
}();

const std::vector<FramingCase>& framingCases()
{
    static const std::vector<FramingCase> cases = {
        {"ExampleReply", Type372KMX, {"X\r\nCOMMAND SUCCESSFUL\r\n0A 1B\r\nModel372>"}, 0, reply(OK, "0A 1B")},
        {"KeywordThenPromptLater", Type372KMX,
         {"v 40 00 0002\r\nCOMMAND SUCCESSFUL\r\n0A 1B \r", "\r\n", "Model372>"}, 2, reply(OK, "0A 1B ")},
        {"EmptyDataLine", Type372KMX, {"COMMAND SUCCESSFUL\r\n\r\nModel372>"}, 0, reply(OK, "")},
        {"FailureOn372", Type372KMX, {"q\r\nCOMMAND FAILED\r\n\rModel372>"}, 0, reply(FAIL, "")},
        {"SuccessWinsOn372", Type372KMX,
         {"COMMAND FAILED\r\nAA\r\nCOMMAND SUCCESSFUL\r\nBB\r\nModel372>"}, 0, reply(OK, "BB")},
        // A whole failed reply before a successful one (back to back in one
        // block): each is its own reply, in the order they came.
        {"FailedReplyThenSuccessfulOne", Type372KMX,
         {"q\r\nCOMMAND FAILED\r\n\rModel372>v 40 00 0001\r\nCOMMAND SUCCESSFUL\r\n0A \rModel372>"}, 0,
         replies(reply(FAIL, ""), reply(OK, "0A "))},
        {"PromptBeforeKeywordCompletesNothing", Type372KMX, {"Model372>", "COMMAND SUCCESSFUL\r\n01 \r"}, -1, {}},
        // A prompt already buffered (line noise, a banner, the tail of an
        // earlier reply) must not cut the next reply short.
        {"StrayPromptBeforeReply", Type372KMX,
         {"Model372>", "v 42 00 0100\r\nCOMMAND SUCCESSFUL\r\n", WholePageData + "\r", "Model372>"}, 3,
         reply(OK, WholePageData)},
        {"StrayPromptBeforeFailure", Type372KMX, {"\r\nModel372>\r\n", "q\r\nCOMMAND FAILED\r\n", "\r", "Model372>"}, 3,
         reply(FAIL, "")},
        {"TailOfAnEarlierReplyBeforeReply", Type372KMX,
         {"04 05 06 \rModel372>", "v 40 00 0002\r\nCOMMAND SUCCESSFUL\r\n0A 1B \r", "Model372>"}, 2,
         reply(OK, "0A 1B ")},
        {"StrayPromptsOfBothKindsBeforeSuccess386", Type386PBU,
         {"diag_mf00>Model386_DEM>", "v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n86 \r", "Model386_DEM>", "diag_mf00>"}, 3,
         reply(OK, "86 ")},
        {"StrayPromptsOfBothKindsBeforeFailure386", Type386PBU,
         {"Model386_DEM>diag_mf00>", "COMMAND FAILED\r\n\r", "diag_mf00>", "Model386_DEM>"}, 3, reply(FAIL, "")},
        {"KeywordSplitAcrossBlocks", Type372KMX, {"COMMAND SUC", "CESSFUL\r\n12 \r", "Mod", "el372>"}, 3,
         reply(OK, "12 ")},
        {"NoCrLfAfterKeyword", Type372KMX, {"COMMAND FAILEDModel372>"}, 0, reply(FAIL, "COMMAND FAILEDModel372>")},
        {"DataLineWithoutCrRunsToEnd", Type372KMX, {"COMMAND SUCCESSFUL\r\nAB ", "Model372>"}, 1,
         reply(OK, "AB Model372>")},
        {"GarbageBeforeReply", Type372KMX,
         {std::string("\x00\xff\x1b[2J noise\r\n\r\n", 16), "w 43 01 01 01\r\nCOMMAND SUCCESSFUL\r\n\rModel372>"}, 1,
         reply(OK, "")},
        {"TextAfterPromptWaitsForTheNextReply", Type372KMX, {"COMMAND SUCCESSFUL\r\n01 \rModel372>stray"}, 0,
         reply(OK, "01 "), "stray"},
        // A reply record counts data bytes in 16 bits: a longer line fails
        // the reply instead of arriving cut short.
        {"LongestDataLine", Type372KMX,
         {"COMMAND SUCCESSFUL\r\n" + std::string(AbstractDataProcessor::MaxDataLine, 'A') + "\r", "Model372>"}, 1,
         reply(OK, std::string(AbstractDataProcessor::MaxDataLine, 'A'))},
        {"DataLineTooLongFails", Type372KMX,
         {"COMMAND SUCCESSFUL\r\n" + std::string(AbstractDataProcessor::MaxDataLine + 1, 'A') + "\r", "Model372>"}, 1,
         reply(FAIL, "")},
        {"DataLineTooLongFails386", Type386PBU,
         {"COMMAND SUCCESSFUL\r\n" + std::string(70000, '0'), "\rdiag_mf00>"}, 1, reply(FAIL, "")},
        {"KeywordOverlapsItsOwnPrefix", Type372KMX, {"COMMAND SUCOMMAND SUCCESSFUL\r\n7F \rModel372>"}, 0,
         reply(OK, "7F ")},
        {"OnlyKeyword372", Type372KMX, {"COMMAND SUCCESSFUL\r\n01 \r", "Model386_DEM>", "diag_mf00>"}, -1, {}},
        {"OnlyPrompt372", Type372KMX, {"COMMAND SUCCESS\r\n01 \rModel372>", "COMMAND FAIL"}, -1, {}},
        {"Success386", Type386PBU, {"v 42 14 0001\r\nCOMMAND SUCCESSFUL\r\n5A \r", "diag_mf00>"}, 1, reply(OK, "5A ")},
        {"Failure386", Type386PBU, {"COMMAND FAILED\r\n\r", "Model386_DEM>"}, 1, reply(FAIL, "")},
        {"SuccessWithFailurePrompt386", Type386PBU, {"COMMAND SUCCESSFUL\r\n5A \r", "Model386_DEM>"}, -1, {}},
        {"FailureWithSuccessPrompt386", Type386PBU, {"COMMAND FAILED\r\n\r", "diag_mf00>"}, -1, {}},
        {"BothKeywordsFailurePrompt386", Type386PBU,
         {"COMMAND SUCCESSFUL\r\n01 \r", "COMMAND FAILED\r\n02 \r", "Model386_DEM>"}, 2, reply(FAIL, "02 ")},
        {"Model372PromptOn386", Type386PBU, {"COMMAND SUCCESSFUL\r\n01 \rModel372>"}, -1, {}},
        {"PromptOverlapsItsOwnPrefix386", Type386PBU, {"COMMAND FAILED\r\n\rModel386_DEModel386_DEM>"}, 0,
         reply(FAIL, "")},
    };
    return cases;
}

void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

// A reply completes exactly in the block the case names, emits the result
// line and then the data line, and leaves only what followed its prompt in
// the buffer; until then the bytes stay buffered and nothing is emitted.
TEST_P(Framing, CompletesExactlyWhenKeywordAndPromptArePresent)
{
    const FramingCase& c = GetParam();
    Recorder rec;
    auto p = makeProcessor(c.type, rec);
    std::string held;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        EXPECT_EQ(feed(*p, c.blocks[i]), Done);
        held += c.blocks[i];
        if (int(i) == c.completesAt) {
            EXPECT_EQ(rec.take(), c.expected) << "block " << i;
            EXPECT_EQ(p->buffered(), c.left);
            held = c.left;
        } else {
            EXPECT_TRUE(rec.take().empty()) << "block " << i;
            EXPECT_EQ(p->buffered(), held);
        }
    }
}

// The same bytes cut at every byte, or into other small blocks, give the
// same output: the reply completes at its prompt, and at most the bytes that
// follow the prompt stay buffered (everything, when nothing completes).
TEST_P(Framing, SameOutputWhateverTheBlockSize)
{
    const FramingCase& c = GetParam();
    std::string all;
    for (const auto& b : c.blocks)
        all += b;
    const bool none = c.completesAt < 0;
    for (std::size_t size : {1, 2, 3, 7, 64}) {
        Recorder rec;
        auto p = makeProcessor(c.type, rec);
        for (std::size_t at = 0; at < all.size(); at += size)
            feed(*p, all.substr(at, size));
        EXPECT_EQ(rec.take(), c.expected) << "blocks of " << size;
        EXPECT_EQ(p->buffered(), none ? all : c.left);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(framingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class EachType : public ::testing::TestWithParam<int> {};

std::string completeReply(int type, const std::string& data)
{
    return "v 40 00 0003\r\nCOMMAND SUCCESSFUL\r\n" + data + "\r" + (type == Type372KMX ? "Model372>" : "diag_mf00>");
}

// Replies come one after another through the same buffer.
TEST_P(EachType, ConsecutiveRepliesEachComplete)
{
    Recorder rec;
    auto p = makeProcessor(GetParam(), rec);
    for (const char* data : {"01 02 03 ", "", "FF "}) {
        feed(*p, completeReply(GetParam(), data));
        EXPECT_EQ(rec.take(), reply(OK, data));
        EXPECT_TRUE(p->buffered().empty());
    }
}

// A module answering two commands back to back (a command sent again after
// its time-out) may send the end of one reply and the start of the next in
// one block. Wherever that block ends, the next reply is framed whole, and
// nothing of it is left behind to complete the reply after it early.
TEST_P(EachType, BackToBackRepliesFrameWholeWhereverTheBlocksAreCut)
{
    const std::string prompt = GetParam() == Type372KMX ? "Model372>" : "diag_mf00>";
    const std::string first = "v 40 00 0003\r\nCOMMAND SUCCESSFUL\r\n01 02 03 \r" + prompt;
    const std::string second = "v 41 00 0003\r\nCOMMAND SUCCESSFUL\r\n04 05 06 \r" + prompt;
    const std::string thirdHead = "v 42 00 0003\r\nCOMMAND SUCCESSFUL\r\n";
    const std::string thirdTail = "07 08 09 \r" + prompt;
    std::vector<Emitted> expected = reply(OK, "01 02 03 ");
    for (const auto& more : {reply(OK, "04 05 06 "), reply(OK, "07 08 09 ")})
        expected.insert(expected.end(), more.begin(), more.end());
    for (std::size_t cut = 0; cut <= second.size(); ++cut) {
        Recorder rec;
        auto p = makeProcessor(GetParam(), rec);
        feed(*p, first + second.substr(0, cut));
        feed(*p, second.substr(cut));
        feed(*p, thirdHead);
        feed(*p, thirdTail);
        EXPECT_EQ(rec.take(), expected) << "the second reply cut after " << cut << " bytes";
        EXPECT_TRUE(p->buffered().empty()) << "cut after " << cut;
    }
}

// Fed one byte at a time, a reply completes on its very last byte and not before.
TEST_P(EachType, ByteWiseReplyCompletesOnItsLastByte)
{
    Recorder rec;
    auto p = makeProcessor(GetParam(), rec);
    const std::string r = completeReply(GetParam(), "10 20 ");
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        feed(*p, r.substr(i, 1));
        ASSERT_TRUE(rec.take().empty()) << "completed early at byte " << i;
    }
    feed(*p, r.substr(r.size() - 1));
    EXPECT_EQ(rec.take(), reply(OK, "10 20 "));
}

// One stray prompt ahead of a run of replies, each arriving in 64-byte
// pieces: every reply still comes back whole.
TEST_P(EachType, StrayPromptCutsNoLaterReply)
{
    Recorder rec;
    auto p = makeProcessor(GetParam(), rec);
    feed(*p, GetParam() == Type372KMX ? "Model372>" : "diag_mf00>");
    const std::string r = completeReply(GetParam(), WholePageData);
    for (int i = 0; i < 8; ++i) {
        for (std::size_t at = 0; at < r.size(); at += 64)
            feed(*p, r.substr(at, 64));
        EXPECT_EQ(rec.take(), reply(OK, WholePageData)) << "reply " << i;
        EXPECT_TRUE(p->buffered().empty()) << "reply " << i;
    }
}

struct Garbage {
    const char* name;
    std::string (*make)(std::mt19937&, std::size_t);
};

std::string binaryGarbage(std::mt19937& rng, std::size_t n)
{
    std::string s(n, '\0');
    for (auto& ch : s)
        ch = char(rng() & 0xff);
    return s;
}

std::string overlongHexLine(std::mt19937&, std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "AA ";
    return s;
}

std::string keywordWithoutPrompt(std::mt19937& rng, std::size_t n)
{
    return "COMMAND SUCCESSFUL\r\n" + overlongHexLine(rng, n);
}

// Megabytes that never complete a reply keep the buffer bounded, and a real
// reply arriving afterwards still completes with its own data line.
TEST_P(EachType, BufferStaysBoundedAndLaterReplyCompletes)
{
    const Garbage kinds[] = {{"binary", binaryGarbage},
                             {"overlong line", overlongHexLine},
                             {"keyword without prompt", keywordWithoutPrompt}};
    std::mt19937 rng(372);
    for (const auto& kind : kinds) {
        Recorder rec;
        auto p = makeProcessor(GetParam(), rec);
        const std::string junk = kind.make(rng, 4 * 1024 * 1024);
        for (std::size_t at = 0; at < junk.size(); at += 4096) {
            feed(*p, junk.substr(at, 4096));
            ASSERT_LE(p->buffered().size(), AbstractDataProcessor::BufferLimit) << kind.name;
        }
        ASSERT_TRUE(rec.take().empty()) << kind.name;
        feed(*p, "\r\n" + completeReply(GetParam(), "3C "));
        EXPECT_EQ(rec.take(), reply(OK, "3C ")) << kind.name;
        EXPECT_TRUE(p->buffered().empty()) << kind.name;
    }
}

// The same holds one byte at a time.
TEST_P(EachType, ByteWiseGarbageStaysBounded)
{
    Recorder rec;
    auto p = makeProcessor(GetParam(), rec);
    std::mt19937 rng(386);
    const std::string junk = binaryGarbage(rng, 3 * AbstractDataProcessor::BufferLimit);
    std::size_t largest = 0;
    for (char ch : junk) {
        p->process(&ch, 1, 0);
        largest = std::max(largest, p->buffered().size());
    }
    EXPECT_LE(largest, AbstractDataProcessor::BufferLimit);
    const std::string r = "\r\n" + completeReply(GetParam(), "");
    for (char ch : r)
        p->process(&ch, 1, 0);
    EXPECT_EQ(rec.take(), reply(OK, ""));
}

TEST_P(EachType, EmptyAndNullBlocksAreHarmless)
{
    Recorder rec;
    auto p = makeProcessor(GetParam(), rec);
    EXPECT_EQ(p->process(nullptr, 0, 0), Done);
    EXPECT_EQ(p->process("x", 0, 0), Done);
    EXPECT_TRUE(p->buffered().empty());
    EXPECT_TRUE(rec.take().empty());
}

// A reply that ends with the other family's prompt completes, when asked
// for, as OtherFamilyKeyword with the prompt as its data line and the echo
// of its command; byte by byte, on its last byte. Not asked for, it
// completes nothing, as before, and a reply of the processor's own family
// is framed as ever either way.
TEST_P(EachType, TheOtherFamilysPromptCompletesOnlyWhenAsked)
{
    const bool kmx = GetParam() == Type372KMX;
    const std::vector<std::string> otherPrompts =
        kmx ? std::vector<std::string>{"diag_mf00>", "Model386_DEM>"} : std::vector<std::string>{"Model372>"};
    for (const std::string& prompt : otherPrompts) {
        for (const std::string& keyword : {OK, FAIL}) {
            const std::string other = "w 43 01 6B 06\r\n" + keyword + "\r\n\r" + prompt;
            for (const std::int32_t on : {1, 0}) {
                SCOPED_TRACE(prompt + " " + keyword + (on ? " asked" : " not asked"));
                Recorder rec;
                auto p = makeProcessor(GetParam(), rec);
                EXPECT_EQ(p->setProperty(sizeof on, const_cast<std::int32_t*>(&on)), Done);
                for (std::size_t i = 0; i + 1 < other.size(); ++i) {
                    feed(*p, other.substr(i, 1));
                    ASSERT_TRUE(rec.take().empty()) << "completed early at byte " << i;
                }
                feed(*p, other.substr(other.size() - 1));
                EXPECT_EQ(rec.take(), on ? reply(AbstractDataProcessor::OtherFamilyKeyword, prompt)
                                         : std::vector<Emitted>{});
                EXPECT_EQ(p->buffered().empty(), on != 0);
                if (on) {
                    feed(*p, completeReply(GetParam(), "01 "));
                    EXPECT_EQ(rec.take(), reply(OK, "01 "));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EachType, ::testing::Values(Type372KMX, Type386PBU),
                         [](const auto& info) { return info.param == Type372KMX ? "KMX372" : "PBU386"; });

} // namespace
