#include "replygrammar.h"

namespace Processor {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReplyGrammar::dataBytes(std::string_view line)
{
    // Called for every reply the exporter gets: one pass, no streams.
    std::size_t p = 0;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    std::vector<std::uint8_t> bytes;
    bytes.reserve((line.size() - p) / 3 + 1);
    while (p < line.size()) {
        const int high = hexValue(line[p]);
        if (high < 0) {
            // Only blanks may follow the last separator.
            if (bytes.empty())
                return std::nullopt;
            for (; p < line.size(); ++p)
                if (!isBlank(line[p]))
                    return std::nullopt;
            break;
        }
        const int low = p + 1 < line.size() ? hexValue(line[p + 1]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        p += 2;
        if (p == line.size())
            break;
        if (hexValue(line[p]) >= 0)
            return std::nullopt; // a third digit: no separator
        ++p;
    }
    return bytes;
}

bool ReplyGrammar::answers(std::string_view echo, std::string_view command)
{
    echo = withoutLineEnd(echo);
    if (echo.empty())
        return true; // nothing to tell it by
    command = withoutLineEnd(command);
    return !command.empty() && echo.size() >= command.size() &&
           echo.substr(echo.size() - command.size()) == command;
}

} // namespace Processor
