/*
 * A Recorder hands out a callback that copies every emitted item into its own list, and a test
 * later drains that list with take() and compares it with the vectors that reply() and replies()
 * build. Items may arrive on another thread than the one calling take(), so both sides lock the
 * same mutex. The callback keeps a bare pointer to its Recorder, which must outlive the last call.
 */
#pragma once

// Collects what a processor emits, copying each item as a consumer must.

#include "processor/idataprocessor.h"

#include <cstring>
#include <mutex>
#include <string>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

struct Emitted {
    Processor::EProcessorDecodedType type;
    std::string text;   // keyword (without its NUL) or data line
    unsigned length;
    std::thread::id thread;

    // The thread is left out, since reply() can only fill in a default id.
    bool operator==(const Emitted& o) const
    {
        return type == o.type && text == o.text && length == o.length;
    }
};

class Recorder {
public:
    Processor::Callback callback()
    {
        return [this](void*, Processor::EProcessorDecodedType type, void* data, unsigned length) {
            Emitted e{type, {}, length, std::this_thread::get_id()};
            const char* bytes = static_cast<const char*>(data);
            // A result line's length counts its NUL, so COMMAND SUCCESSFUL gives 18 characters of
            // text but a length of 19.
            if (type == Processor::ResultLine)
                e.text.assign(bytes, std::strlen(bytes));
            else
                e.text.assign(bytes, length);
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(e));
        };
    }

    std::vector<Emitted> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Emitted> items_;
};

// The two items of one complete reply.
inline std::vector<Emitted> reply(const std::string& keyword, const std::string& data)
{
    return {{Processor::ResultLine, keyword, unsigned(keyword.size() + 1), {}},
            {Processor::DataLine, data, unsigned(data.size()), {}}};
}

// Two replies emitted one after the other.
inline std::vector<Emitted> replies(std::vector<Emitted> first, const std::vector<Emitted>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline void PrintTo(const Emitted& e, std::ostream* os)
{
    *os << (e.type == Processor::ResultLine ? "ResultLine" : "DataLine") << "(\"" << e.text
        << "\", " << e.length << ")";
}
