#include "abstractdataprocessor.h"

#include "processorregistry.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace Processor {

namespace {

// The last line of text, without the line ends after it.
std::string_view lastLine(std::string_view text)
{
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string_view::npos)
        return {};
    text = text.substr(0, end + 1);
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

} // namespace

AbstractDataProcessor::AbstractDataProcessor(Callback callback)
    : callback_(std::move(callback)), timeStamp_(now())
{
}

AbstractDataProcessor::~AbstractDataProcessor()
{
    std::lock_guard<std::mutex> lock(mutex_);
}

unsigned AbstractDataProcessor::setParam(int id, int size, void* value)
{
    if (id != 0)
        return UnknownParam;
    if (size != sizeof(param0_) || value == nullptr)
        return WrongSize;
    std::memcpy(&param0_, value, sizeof(param0_));
    return Done;
}

unsigned AbstractDataProcessor::getParam(int id, int size, void* value)
{
    switch (id) {
    case 0:
        if (size != sizeof(param0_) || value == nullptr)
            return WrongSize;
        std::memcpy(value, &param0_, sizeof(param0_));
        return Done;
    case 1: {
        const std::int32_t type = getType();
        if (size != sizeof(type) || value == nullptr)
            return WrongSize;
        std::memcpy(value, &type, sizeof(type));
        return Done;
    }
    default:
        return Done;
    }
}

void AbstractDataProcessor::setPrompts(std::string_view successPrompt, std::string_view failurePrompt)
{
    successPrompt_ = TextSearch(successPrompt);
    failurePrompt_ = TextSearch(failurePrompt);
}

unsigned AbstractDataProcessor::frameReply(const char* data, unsigned length)
{
    if (data != nullptr && length > 0)
        buffer_.insert(buffer_.end(), data, data + length);
    while (takeReply()) {
    }
    return Done;
}

bool AbstractDataProcessor::takeReply()
{
    const std::string_view text(buffer_.data(), buffer_.size());

    // Success needs its keyword and prompt anywhere in the buffer, in either
    // order; only then is failure considered. Each search remembers how far
    // it has looked, and first occurrences stay put while the buffer grows.
    const char* keyword = SuccessKeyword;
    const TextSearch* prompt = &successPrompt_;
    std::size_t at = successKeyword_.find(text);
    std::size_t promptAt = at == TextSearch::npos ? TextSearch::npos : successPrompt_.find(text);
    if (promptAt == TextSearch::npos) {
        keyword = FailureKeyword;
        prompt = &failurePrompt_;
        at = failureKeyword_.find(text);
        promptAt = at == TextSearch::npos ? TextSearch::npos : failurePrompt_.find(text);
        if (promptAt == TextSearch::npos) {
            limitBuffer();
            return false;
        }
    }

    echo_ = lastLine(text.substr(0, at));
    emit(ResultLine, keyword, static_cast<unsigned>(std::strlen(keyword) + 1));

    // The data line follows the first CR LF after the keyword (or starts at
    // the keyword if there is none) and runs up to the next CR or the end.
    std::size_t begin = text.find("\r\n", at);
    begin = begin == std::string_view::npos ? at : begin + 2;
    std::size_t end = text.find('\r', begin);
    if (end == std::string_view::npos)
        end = text.size();
    emit(DataLine, text.data() + begin, static_cast<unsigned>(end - begin));
    echo_ = {};

    // A reply ends with the prompt after its keyword. What follows it is the
    // start of the next reply (a module answering two commands back to back
    // sends both in one stream): it stays, and may already be complete.
    // Dropped, it would leave the next reply's prompt behind without its
    // keyword, and that prompt would complete the reply after it early.
    const std::size_t next = promptAt > at ? promptAt + prompt->needle().size() : text.size();
    if (next >= text.size()) {
        clearBuffer();
        return false;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next));
    resetSearches();
    return true;
}

void AbstractDataProcessor::reset() { clearBuffer(); }

void AbstractDataProcessor::refreshTimeStamp()
{
    const std::int64_t t = now();
    if (t - timeStamp_ > std::chrono::nanoseconds(std::chrono::milliseconds(1000)).count())
        timeStamp_ = t;
}

void AbstractDataProcessor::emit(EProcessorDecodedType type, const void* data, unsigned length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (callback_)
        callback_(this, type, const_cast<void*>(data), length);
}

void AbstractDataProcessor::clearBuffer()
{
    buffer_.clear();
    // Keep the storage between replies, but not what one huge block left.
    if (buffer_.capacity() > 2 * BufferLimit)
        buffer_.shrink_to_fit();
    resetSearches();
}

void AbstractDataProcessor::limitBuffer()
{
    if (buffer_.size() <= BufferLimit)
        return;
    buffer_.erase(buffer_.begin(), buffer_.end() - BufferKeep);
    if (buffer_.capacity() > 2 * BufferLimit)
        buffer_.shrink_to_fit();
    // What remains is searched afresh on the next call.
    resetSearches();
}

void AbstractDataProcessor::resetSearches()
{
    successKeyword_.reset();
    successPrompt_.reset();
    failureKeyword_.reset();
    failurePrompt_.reset();
}

std::int64_t AbstractDataProcessor::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Processor
