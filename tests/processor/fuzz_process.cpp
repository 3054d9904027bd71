// libFuzzer target: feeds a processor the input cut into blocks and checks
// what it emits against a plain whole-buffer model of the framing.
//
// Input: byte 0 chooses the processor (bit 0) ; bytes 1 to 4 are a cycle of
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

// The framing as plain whole-buffer searches, with the same buffer limit.
struct Model {
    std::string buffer;
    std::string_view successPrompt, failurePrompt;

    std::vector<Item> process(std::string_view block)
    {
        buffer.append(block);
        std::vector<Item> out;
        while (takeReply(out)) {
        }
        return out;
    }

    // The reply at the front, if complete; what follows a prompt after the
    // keyword stays for the next one (true when something does).
    bool takeReply(std::vector<Item>& out)
    {
        const std::string ok = AbstractDataProcessor::SuccessKeyword;
        const std::string fail = AbstractDataProcessor::FailureKeyword;
        std::string keyword = ok;
        std::string_view prompt = successPrompt;
        std::size_t at = buffer.find(ok);
        std::size_t promptAt = buffer.find(successPrompt);
        if (at == std::string::npos || promptAt == std::string::npos) {
            keyword = fail;
            prompt = failurePrompt;
            at = buffer.find(fail);
            promptAt = buffer.find(failurePrompt);
            if (at == std::string::npos || promptAt == std::string::npos) {
                if (buffer.size() > AbstractDataProcessor::BufferLimit)
                    buffer.erase(0, buffer.size() - AbstractDataProcessor::BufferKeep);
                return false;
            }
        }
        std::size_t begin = buffer.find("\r\n", at);
        begin = begin == std::string::npos ? at : begin + 2;
        std::size_t end = buffer.find('\r', begin);
        if (end == std::string::npos)
            end = buffer.size();
        out.push_back({ResultLine, keyword});
        out.push_back({DataLine, buffer.substr(begin, end - begin)});
        const std::size_t next = promptAt > at ? promptAt + prompt.size() : buffer.size();
        if (next >= buffer.size()) {
            buffer.clear();
            return false;
        }
        buffer.erase(0, next);
        return true;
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
        got.clear();
        check(p->process(bytes + at, unsigned(n), 0) == Done, "process answers done");
        const std::vector<Item> expected = model.process(std::string_view(bytes + at, n));
        check(got.size() == expected.size(), "completes exactly when the model does");
        for (std::size_t k = 0; k < got.size(); ++k)
            check(got[k].type == expected[k].type && got[k].text == expected[k].text, "same items as the model");
        check(p->buffered() == model.buffer, "same buffer as the model");
        check(p->buffered().size() <= AbstractDataProcessor::BufferLimit, "buffer bounded");
        at += n;
    }
    return 0;
}
