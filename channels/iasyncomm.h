#pragma once

#include "hal.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace tdi {

// A byte channel (serial port or local pipe) driven by an I/O service.
// Received bytes, completed writes and failures are reported through the
// receive, sent and error callables the channel was created with; all of
// them run on the thread of the channel's I/O service.
class IAsynComm {
public:
    // Applies line settings to an open channel; false when they do not apply.
    virtual bool setOptions(int baud, int charSize, int parity, int stopBits, int flowControl) = 0;
    virtual void open(const std::string& name, int inQueue, int outQueue, boost::system::error_code& ec) = 0;
    virtual bool isOpen() const = 0;
    // After close no callable is called any more.
    virtual void close() = 0;
    virtual void write(const std::string& text);
    virtual void write(const std::vector<char>& bytes);
    // Queues the bytes for sending; the channel sends them in order.
    virtual void write(const void* data, std::size_t length) = 0;
    // While paused, received bytes are read and discarded.
    virtual void setPaused(bool paused) = 0;
    virtual ~IAsynComm();
};

} // namespace tdi
