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

void AbstractDataProcessor::setOtherFamilyPrompts(std::string_view first, std::string_view second)
{
    otherPrompts_[0] = TextSearch(first);
    otherPrompts_[1] = TextSearch(second);
}

unsigned AbstractDataProcessor::setOtherFamilyReported(unsigned size, const void* value)
{
    // Anything else is accepted and changes nothing, as before.
    if (size == sizeof(std::int32_t) && value != nullptr)
        otherFamilyReported_ = *static_cast<const std::int32_t*>(value) != 0;
    return Done;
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

    // A reply is complete at the first prompt of its class that follows its
    // keyword; a prompt before the keyword (line noise, a banner, the tail of
    // an earlier reply) completes nothing, and everything before the keyword
    // goes with the buffer. Success is tried first. Each search remembers how
    // far it has looked; a keyword, once found, stays put while the buffer
    // grows, and so does the text after it that its prompt is looked for in.
    const auto promptAfter = [&text](TextSearch& prompt, std::size_t keywordAt, std::string_view keyword) {
        const std::size_t from = keywordAt + keyword.size();
        const std::size_t found = prompt.find(text.substr(from));
        return found == TextSearch::npos ? TextSearch::npos : from + found;
    };
    const std::size_t npos = TextSearch::npos;
    const std::size_t successAt = successKeyword_.find(text);
    const std::size_t successPromptAt = successAt == npos ? npos : promptAfter(successPrompt_, successAt, SuccessKeyword);
    const std::size_t failureAt = failureKeyword_.find(text);
    const std::size_t failurePromptAt = failureAt == npos ? npos : promptAfter(failurePrompt_, failureAt, FailureKeyword);
    if (successPromptAt == npos && failurePromptAt == npos) {
        if (otherFamilyReported_)
            return takeOtherFamilyReply(successAt, failureAt);
        limitBuffer();
        return false;
    }
    // Success wins, unless a whole failed reply (its prompt too) came before
    // the success keyword: then two replies arrived back to back, and the
    // earlier goes first.
    const bool success = successPromptAt != npos && !(failurePromptAt != npos && failurePromptAt < successAt);
    const char* keyword = success ? SuccessKeyword : FailureKeyword;
    const std::size_t at = success ? successAt : failureAt;
    // The reply ends with its prompt.
    const std::size_t next = success ? successPromptAt + successPrompt_.needle().size()
                                     : failurePromptAt + failurePrompt_.needle().size();

    echo_ = lastLine(text.substr(0, at));

    // The data line follows the first CR LF after the keyword (or starts at
    // the keyword if there is none) and runs up to the next CR or the end.
    std::size_t begin = text.find("\r\n", at);
    begin = begin == std::string_view::npos ? at : begin + 2;
    std::size_t end = text.find('\r', begin);
    if (end == std::string_view::npos)
        end = text.size();

    // A data line too long for a reply record cannot be passed on whole:
    // the reply counts as failed rather than arriving cut short.
    if (end - begin > MaxDataLine) {
        keyword = FailureKeyword;
        end = begin;
    }
    emit(ResultLine, keyword, static_cast<unsigned>(std::strlen(keyword) + 1));
    emit(DataLine, text.data() + begin, static_cast<unsigned>(end - begin));
    echo_ = {};

    return dropReply(next);
}

bool AbstractDataProcessor::dropReply(std::size_t next)
{
    // A reply ends with the prompt after its keyword. What follows it is the
    // start of the next reply (a module answering two commands back to back
    // sends both in one stream): it stays, and may already be complete.
    // Dropped, it would leave the next reply's prompt behind without its
    // keyword, and that prompt would complete the reply after it early.
    if (next >= buffer_.size()) {
        clearBuffer();
        return false;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next));
    resetSearches();
    return true;
}

bool AbstractDataProcessor::takeOtherFamilyReply(std::size_t successAt, std::size_t failureAt)
{
    // From the first keyword on (it stays put while the buffer grows, so the
    // searches below look at the same text with bytes appended).
    const std::string_view text(buffer_.data(), buffer_.size());
    const std::size_t npos = TextSearch::npos;
    const std::size_t at = std::min(successAt, failureAt);
    if (at != npos) {
        const std::size_t from = at + (at == successAt ? sizeof SuccessKeyword : sizeof FailureKeyword) - 1;
        for (TextSearch& prompt : otherPrompts_) {
            if (prompt.needle().empty())
                continue;
            const std::size_t found = prompt.find(text.substr(from));
            if (found == npos)
                continue;
            echo_ = lastLine(text.substr(0, at));
            emit(ResultLine, OtherFamilyKeyword, static_cast<unsigned>(sizeof OtherFamilyKeyword));
            emit(DataLine, prompt.needle().data(), static_cast<unsigned>(prompt.needle().size()));
            echo_ = {};
            return dropReply(from + found + prompt.needle().size());
        }
    }
    limitBuffer();
    return false;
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
    for (TextSearch& prompt : otherPrompts_)
        prompt.reset();
}

std::int64_t AbstractDataProcessor::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Processor
