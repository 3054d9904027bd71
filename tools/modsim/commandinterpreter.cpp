#include "commandinterpreter.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace modsim {

namespace {

constexpr unsigned kPageSize = 256;
// The address of the 372-WQN2's bus multiplexer.
constexpr unsigned kMuxAddress = 0x77;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<std::uint8_t> byteField(std::string_view text)
{
    auto v = Hex::field(text, 1, 2);
    if (!v)
        return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

} // namespace

CommandInterpreter::CommandInterpreter(Board board, RegisterBank& bank) : board_(board), bank_(bank) {}

std::string CommandInterpreter::format(Board board, const std::string& echo, bool success, const Bytes& data)
{
    std::string out = echo;
    out += success ? "COMMAND SUCCESSFUL" : "COMMAND FAILED";
    out += "\r\n";
    out += Hex::dataLine(data);
    out += '\r';
    out += BoardInfo::prompt(board, success);
    return out;
}

std::optional<Reply> CommandInterpreter::execute(const std::string& received, bool overlong)
{
    const std::string line = boost::algorithm::trim_copy_if(received, isBlank);
    if (line.empty() && !overlong)
        return std::nullopt;

    Outcome outcome;
    if (!overlong) {
        Tokens tokens;
        boost::algorithm::split(tokens, line, [](char c) { return c == ' ' || c == '\t'; },
                                boost::algorithm::token_compress_on);
        outcome = run(tokens);
    }
    if (!outcome.success)
        outcome.data.clear();
    Reply reply;
    reply.success = outcome.success;
    reply.data = std::move(outcome.data);
    reply.text = format(board_, received, reply.success, reply.data);
    return reply;
}

CommandInterpreter::Outcome CommandInterpreter::run(const Tokens& tokens)
{
    const std::string& command = tokens.front();
    const Tokens fields(tokens.begin() + 1, tokens.end());

    if (BoardInfo::family(board_) == Family::Model386) {
        if (command == "v")
            return read(0, fields);
        if (command == "mf00r")
            return readPbu(fields);
    } else {
        if (command == "v")
            return read(segment_, fields);
        if (command == "w")
            return singleWrite(fields);
        if (command == "x")
            return blockWrite(fields);
        if (command == "u")
            return busSelect(fields);
    }
    if (command.size() == 1 && fields.empty())
        return word(command[0]);
    return {};
}

CommandInterpreter::Outcome CommandInterpreter::readRange(PageKey key, unsigned reg, unsigned count)
{
    // A read must stay inside the page: one that would pass register FF fails.
    if (count == 0 || reg + count > kPageSize)
        return {};
    auto data = bank_.read(key, static_cast<std::uint8_t>(reg), count);
    // No device at the page (an absent card): success with an empty data line.
    return {true, data ? std::move(*data) : Bytes{}};
}

// v PP RR NNNN
CommandInterpreter::Outcome CommandInterpreter::read(std::uint16_t segment, const Tokens& fields)
{
    if (fields.size() != 3)
        return {};
    auto page = byteField(fields[0]);
    auto reg = byteField(fields[1]);
    auto count = Hex::field(fields[2], 1, 4);
    if (!page || !reg || !count)
        return {};
    return readRange({segment, *page}, *reg, *count);
}

// mf00r BB MM PP RR NNN: bus and memory are always 00 on this console; the
// count has up to three digits ("100" is a whole page).
CommandInterpreter::Outcome CommandInterpreter::readPbu(const Tokens& fields)
{
    if (fields.size() != 5)
        return {};
    auto bus = byteField(fields[0]);
    auto memory = byteField(fields[1]);
    auto page = byteField(fields[2]);
    auto reg = byteField(fields[3]);
    auto count = Hex::field(fields[4], 1, 3);
    if (!bus || !memory || !page || !reg || !count || *bus != 0 || *memory != 0)
        return {};
    return readRange({0, *page}, *reg, *count);
}

// w PP 01 VV RR: the value comes before the register.
CommandInterpreter::Outcome CommandInterpreter::singleWrite(const Tokens& fields)
{
    if (fields.size() != 4)
        return {};
    auto page = byteField(fields[0]);
    auto count = byteField(fields[1]);
    auto value = byteField(fields[2]);
    auto reg = byteField(fields[3]);
    if (!page || !count || !value || !reg || *count != 1)
        return {};
    // A page without a device acknowledges nothing: the write fails.
    return {bank_.write({segment_, *page}, *reg, {*value}) == WriteResult::Written, {}};
}

// x PP NN RR B0,B1,...,Bk.
CommandInterpreter::Outcome CommandInterpreter::blockWrite(const Tokens& fields)
{
    if (fields.size() != 4)
        return {};
    auto page = byteField(fields[0]);
    auto count = byteField(fields[1]);
    auto reg = byteField(fields[2]);
    std::string list = fields[3];
    if (!page || !count || !reg || *count == 0 || list.size() < 2 || list.back() != '.')
        return {};
    list.pop_back();
    std::vector<std::string> items;
    boost::algorithm::split(items, list, [](char c) { return c == ','; });
    Bytes bytes;
    for (auto item : items) {
        auto b = byteField(item);
        if (!b)
            return {};
        bytes.push_back(*b);
    }
    if (bytes.size() != *count || *reg + bytes.size() > kPageSize)
        return {};
    return {bank_.write({segment_, *page}, *reg, bytes) == WriteResult::Written, {}};
}

// u 77,CC. selects the bus segment CC behind the 372-WQN2's multiplexer.
CommandInterpreter::Outcome CommandInterpreter::busSelect(const Tokens& fields)
{
    if (board_ != Board::Wqn2 || fields.size() != 1)
        return {};
    std::string_view text = fields[0];
    auto comma = text.find(',');
    if (comma == std::string_view::npos || text.size() < comma + 3 || text.back() != '.')
        return {};
    auto address = byteField(text.substr(0, comma));
    auto control = byteField(text.substr(comma + 1, text.size() - comma - 2));
    if (!address || !control || *address != kMuxAddress)
        return {};
    segment_ = *control;
    return {true, {}};
}

// z, i, t: the board's status words; a board without the word fails it.
CommandInterpreter::Outcome CommandInterpreter::word(char name)
{
    const Bytes* bytes = bank_.word(name);
    if (!bytes)
        return {};
    return {true, *bytes};
}

} // namespace modsim
