#pragma once

// One command of a module's serial console as the command console offers
// it: the word the user types first, its form and what it does. The two
// families' tables, and what the command console needs to know of a typed
// line: how it is sent (blanks and case as the firmware expects them),
// whether it writes and which page, and which registers a read covers.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class CommandForm {
public:
    QString name; // "v", "mf00r"
    QString form; // "v PP RR NNNN"
    QString description; // what it does
    bool writes = false;

    // The 372 family's console (372-KMX, 372-WQN2, 372-MCX) and the 386-PBU's.
    static const std::vector<CommandForm>& family372();
    static const std::vector<CommandForm>& family386();
    // The entries whose name starts with prefix (all for an empty one).
    static std::vector<CommandForm> matching(const std::vector<CommandForm>& forms, const QString& prefix);
    // The entry of that exact name, or none.
    static const CommandForm* find(const std::vector<CommandForm>& forms, const QString& name);

    // A typed line as it is sent: blanks at the ends dropped and runs of
    // them made one, the command word in lower case and its fields in upper
    // case, as the firmware writes its hexadecimal fields. No line end.
    static QString normalised(const QString& typed);
    // Why a line cannot go to the module as it is, "" when it can: the
    // consoles take printable ASCII, lines of up to MaxLineLength.
    static constexpr int MaxLineLength = 250;
    static QString problemOf(const QString& line);
    // The first word of a line.
    static QString wordOf(const QString& line);
    // "w ..." and "x ...": the commands that change registers.
    static bool isWrite(const QString& line);
    // The page a write addresses (its first field), or none.
    static std::optional<unsigned> writtenPage(const QString& line);

    // The registers a read covers: "v PP RR NNNN" and "mf00r 00 00 PP RR NNN".
    struct ReadRange {
        unsigned page = 0;
        unsigned firstRegister = 0;
        unsigned count = 0;
    };
    static std::optional<ReadRange> readRange(const QString& line);
    // The bytes of a data line ("0A 1B 2C ", as Processor::ReplyGrammar reads
    // it); none when it holds anything else.
    static std::optional<std::vector<std::uint8_t>> dataBytes(const QString& dataLine);
};
