#pragma once

#include "idataprocessor.h"
#include "textsearch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace Processor {

// Common part of the reply processors: the callback, the accumulation buffer,
// parameter 0 and the time stamp, and the reply framing that the model
// processors share (they differ only in their prompts).
//
// What the callback receives:
//  - ResultLine: data points to the keyword, "COMMAND SUCCESSFUL" or
//    "COMMAND FAILED", NUL-terminated and read-only; length is the keyword's
//    length plus 1.
//  - DataLine: data points into this processor's accumulation buffer at the
//    start of the reply's data line (never containing a CR); length is its
//    byte count and may be 0, and never passes MaxDataLine (a longer line
//    turns the reply into "COMMAND FAILED" with an empty data line). The
//    bytes are valid only while the callback runs: the reply is taken out of
//    the buffer right after it returns. A consumer that keeps the line must
//    copy it.
// The callback runs with the processor's mutex held, on the thread that
// called process() (through the registry: the processor I/O thread).
class AbstractDataProcessor : public IDataProcessor {
public:
    static constexpr char SuccessKeyword[] = "COMMAND SUCCESSFUL";
    static constexpr char FailureKeyword[] = "COMMAND FAILED";
    // The result line of a reply that ended with the other family's prompt
    // (a 386-PBU's to a 372 processor, a 372's to a 386 one); its data line
    // is that prompt. Only while asked for (setProperty with an int32 1, as
    // the command line program does); otherwise such a reply completes
    // nothing, as before.
    static constexpr char OtherFamilyKeyword[] = "OTHER FAMILY PROMPT";

    // Text that never completes a reply stays buffered; once the buffer
    // passes BufferLimit bytes only its last BufferKeep bytes are kept, so a
    // stream of garbage cannot grow it without bound. Real replies are well
    // under 1 KiB.
    static constexpr std::size_t BufferLimit = 128 * 1024;
    static constexpr std::size_t BufferKeep = 64 * 1024;
    // The longest data line a reply can carry: a reply record counts its
    // bytes in 16 bits.
    static constexpr std::size_t MaxDataLine = 0xFFFF;

    explicit AbstractDataProcessor(Callback callback);
    ~AbstractDataProcessor() override;
    AbstractDataProcessor(const AbstractDataProcessor&) = delete;
    AbstractDataProcessor& operator=(const AbstractDataProcessor&) = delete;

    unsigned setParam(int id, int size, void* value) override;
    unsigned getParam(int id, int size, void* value) override;
    void tick() override {}
    void reset() override;

    virtual int getType() const { return 2; }

    // The bytes buffered towards the next reply (tests and diagnostics; the
    // view is invalidated by the next process() call).
    std::string_view buffered() const { return {buffer_.data(), buffer_.size()}; }
    // Monotonic clock, nanoseconds.
    std::int64_t timeStamp() const { return timeStamp_; }
    // While the callback runs for a reply: the reply's echo of its command
    // line, that is the last line of text before the result keyword, without
    // its line end (empty when the module echoes nothing). A view into the
    // buffer, valid only while the callback runs.
    std::string_view echoLine() const { return echo_; }

protected:
    // Sets the prompts that complete a success and a failure; string literals.
    void setPrompts(std::string_view successPrompt, std::string_view failurePrompt);
    // The other family's prompts (string literals), and whether a reply that
    // ends with one of them completes (OtherFamilyKeyword).
    void setOtherFamilyPrompts(std::string_view first, std::string_view second = {});
    // setProperty's value for it: an int32, 1 on, 0 off (anything else
    // changes nothing). Done.
    unsigned setOtherFamilyReported(unsigned size, const void* value);

    // Appends the bytes and, for every complete reply the buffer holds (a
    // result keyword and, after it, the prompt that completes that keyword),
    // emits its result line and data line and takes it out of the buffer; the
    // bytes after a reply's prompt stay for the next reply. Returns Done.
    unsigned frameReply(const char* data, unsigned length);

    // Sets the time stamp to now if more than 1000 ms have passed since it was set.
    void refreshTimeStamp();

private:
    // Frames the reply at the front of the buffer if it is complete; true
    // when it did and bytes of the next reply remain to be looked at.
    bool takeReply();
    // A reply that ended with the other family's prompt (keywords at
    // successAt, failureAt, npos when absent); as takeReply.
    bool takeOtherFamilyReply(std::size_t successAt, std::size_t failureAt);
    // Takes the buffer up to next out; true when bytes remain.
    bool dropReply(std::size_t next);
    void emit(EProcessorDecodedType type, const void* data, unsigned length);
    void clearBuffer();
    void limitBuffer();
    void resetSearches();
    static std::int64_t now();

    Callback callback_;
    [[maybe_unused]] std::array<unsigned char, 2048> scratch_{}; // zeroed; the model processors do not use it
    std::vector<char> buffer_;
    std::string_view echo_;
    std::int64_t timeStamp_;
    std::uint16_t param0_ = 228;
    std::mutex mutex_;

    TextSearch successKeyword_{SuccessKeyword};
    TextSearch successPrompt_;
    TextSearch failureKeyword_{FailureKeyword};
    TextSearch failurePrompt_;
    TextSearch otherPrompts_[2];
    bool otherFamilyReported_ = false;
};

} // namespace Processor
