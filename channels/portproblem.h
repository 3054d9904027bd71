#pragma once

// Why a port could not be opened, in terms a user can act on: another
// program has it (and which one, where the system can tell), this user may
// not open it, or there is no such device.

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace tdi {

class PortProblem {
public:
    enum Kind : std::uint8_t {
        None = 0,
        InUse = 1,            // another program holds the port
        PermissionDenied = 2, // this user may not open the device
        NoDevice = 3,         // nothing behind the name (unplugged, dangling entry)
    };

    PortProblem() = default;
    PortProblem(Kind kind, std::string holder = std::string());

    // The problem an open of the tty at devicePath failed with ("" for a
    // pipe): the kind from the error, and for a port in use its holder.
    static PortProblem of(const boost::system::error_code& error, const std::string& devicePath);

    static Kind kindOf(const boost::system::error_code& error);

    // The other process that holds the tty at devicePath, as
    // "<program> (process <pid>)": the holder of a lock on it, else a
    // process with it open. "" when none can be seen (another user's
    // processes are hidden from an ordinary user, unless they lock).
    static std::string holderOf(const std::string& devicePath);

    Kind kind() const { return kind_; }
    const std::string& holder() const { return holder_; }
    explicit operator bool() const { return kind_ != None; }

private:
    Kind kind_ = None;
    std::string holder_;
};

} // namespace tdi
