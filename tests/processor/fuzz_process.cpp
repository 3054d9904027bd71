// libFuzzer target: feeds a processor the input cut into blocks and checks
// what it emits against a plain model of the framing.
//
// Input: byte 0 chooses the processor (bit 0); bytes 1 to 4 are a cycle of
// block sizes (1 + b % 64, or 4096 for 0xFF); the rest is the received bytes.

#include "processor/processorregistry.h"
#include "processor/varen372kmxprocessor.h"
#include "processor/varen386pbuprocessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace Processor;

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Item {
    EProcessorDecodedType type;
    std::string text;
};

// The framing as plain searches over the buffer, with the same buffer limit:
// the first occurrence of a keyword, then its prompt somewhere after it; a
// data line too long for a reply record fails the reply; what follows the
// prompt is the start of the next reply. A reply can only
// complete once a keyword or a prompt ends in the bytes just added, so the
// model looks only there (long inputs in small blocks would otherwise take
// quadratic time) and remembers where each keyword first occurred.
struct Model {
    static constexpr std::size_t npos = std::string::npos;

    std::string buffer;
    std::string_view successPrompt, failurePrompt;
    std::size_t searched = 0; // no needle ends in buffer[0, searched) that was not found
    std::size_t okAt = npos, failAt = npos;

    // The first occurrence of needle at or after from, given that none ends
    // before `searched`.
    std::size_t findNew(std::string_view needle, std::size_t from) const
    {
        const std::size_t fresh = searched >= needle.size() ? searched - needle.size() + 1 : 0;
        return buffer.find(needle, std::max(from, fresh));
    }

    void forget()
    {
        searched = 0;
        okAt = failAt = npos;
    }

    std::vector<Item> process(std::string_view block)
    {
        buffer.append(block);
        std::vector<Item> out;
        while (takeReply(out)) {
        }
        return out;
    }

    // The complete reply at the front, if any (success wins unless a whole
    // failed reply comes before its keyword); the bytes after its prompt
    // stay for the next reply. True when such bytes are left.
    bool takeReply(std::vector<Item>& out)
    {
        const std::string_view ok = AbstractDataProcessor::SuccessKeyword;
        const std::string_view fail = AbstractDataProcessor::FailureKeyword;
        if (okAt == npos)
            okAt = findNew(ok, 0);
        if (failAt == npos)
            failAt = findNew(fail, 0);
        const std::size_t okPrompt = okAt == npos ? npos : findNew(successPrompt, okAt + ok.size());
        const std::size_t failPrompt = failAt == npos ? npos : findNew(failurePrompt, failAt + fail.size());
        if (okPrompt == npos && failPrompt == npos) {
            searched = buffer.size();
            if (buffer.size() > AbstractDataProcessor::BufferLimit) {
                buffer.erase(0, buffer.size() - AbstractDataProcessor::BufferKeep);
                forget();
            }
            return false;
        }
        const bool success = okPrompt != npos && !(failPrompt != npos && failPrompt < okAt);
        std::string_view keyword = success ? ok : fail;
        const std::size_t at = success ? okAt : failAt;
        const std::size_t next = success ? okPrompt + successPrompt.size() : failPrompt + failurePrompt.size();
        std::size_t begin = buffer.find("\r\n", at);
        begin = begin == npos ? at : begin + 2;
        std::size_t end = buffer.find('\r', begin);
        if (end == npos)
            end = buffer.size();
        if (end - begin > AbstractDataProcessor::MaxDataLine) {
            keyword = fail;
            end = begin;
        }
        out.push_back({ResultLine, std::string(keyword)});
        out.push_back({DataLine, buffer.substr(begin, end - begin)});
        buffer.erase(0, std::min(next, buffer.size()));
        forget();
        return !buffer.empty();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const int type = data[0] & 1;
    std::size_t sizes[4];
    for (int i = 0; i < 4; ++i)
        sizes[i] = data[1 + i] == 0xFF ? 4096 : 1 + data[1 + i] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 5);
    const std::size_t length = size - 5;

    std::vector<Item> got;
    AbstractDataProcessor* self = nullptr;
    auto callback = [&](void* processor, EProcessorDecodedType t, void* d, unsigned n) {
        check(processor == self, "callback names its processor");
        const std::string_view buffer = self->buffered();
        if (t == ResultLine) {
            check(got.empty() || got.back().type == DataLine, "result line follows a complete reply");
            const char* text = static_cast<const char*>(d);
            const bool known = std::strcmp(text, AbstractDataProcessor::SuccessKeyword) == 0 ||
                               std::strcmp(text, AbstractDataProcessor::FailureKeyword) == 0;
            check(known, "result line is a keyword");
            check(n == std::strlen(text) + 1, "result line length");
            got.push_back({t, text});
        } else {
            check(t == DataLine, "known item type");
            check(!got.empty() && got.back().type == ResultLine, "data line follows its result line");
            const char* line = static_cast<const char*>(d);
            check(line >= buffer.data() && line + n <= buffer.data() + buffer.size(), "data line inside the buffer");
            check(std::memchr(line, '\r', n) == nullptr, "data line holds no CR");
            check(n <= AbstractDataProcessor::MaxDataLine, "data line fits a reply record");
            got.push_back({t, std::string(line, n)});
        }
    };

    std::unique_ptr<AbstractDataProcessor> p;
    Model model;
    if (type == 0) {
        p = std::make_unique<Varen372KMXProcessor>(callback);
        model.successPrompt = model.failurePrompt = "Model372>";
    } else {
        p = std::make_unique<Varen386PBUProcessor>(callback);
        model.successPrompt = "diag_mf00>";
        model.failurePrompt = "Model386_DEM>";
    }
    self = p.get();

    for (std::size_t at = 0, i = 0; at < length; ++i) {
        const std::size_t n = std::min(sizes[i % 4], length - at);
        const std::size_t before = model.buffer.size();
        got.clear();
        check(p->process(bytes + at, unsigned(n), 0) == Done, "process answers done");
        const std::vector<Item> expected = model.process(std::string_view(bytes + at, n));
        check(got.size() == expected.size(), "completes exactly when the model does");
        for (std::size_t k = 0; k < got.size(); ++k)
            check(got[k].type == expected[k].type && got[k].text == expected[k].text, "same items as the model");
        // Both only append between replies and cuts, so the sizes tell each
        // block; the contents are compared when something else happened.
        check(p->buffered().size() == model.buffer.size(), "same buffer size as the model");
        if (!expected.empty() || model.buffer.size() != before + n)
            check(p->buffered() == model.buffer, "same buffer as the model");
        check(p->buffered().size() <= AbstractDataProcessor::BufferLimit, "buffer bounded");
        at += n;
    }
    check(p->buffered() == model.buffer, "same buffer as the model at the end");
    return 0;
}
