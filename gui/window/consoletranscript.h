#pragma once

// What one module's command console has shown: a block per typed command,
// its time, the command and, once it has ended, the module's reply as it
// came (result line, data line) with its own time, or its time-out, or why
// it was not sent. The blocks keep the order the commands were typed in,
// each reply under its own command. Bounded: beyond MaxBlocks the oldest
// TrimBlocks go at once.
//
// Lines gives each block as the lines the console shows, which the view
// draws and the plain text (copy, save) writes; with grids, the data line
// of a read is followed by its bytes in the advanced page's grid: a row of
// 16 registers headed by its first register.

#include "commandform.h"
#include "consolereply.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class ConsoleTranscript : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxBlocks = 2000;
    static constexpr int TrimBlocks = 200;

    enum class State {
        Waiting, // sent, or waiting for the line
        Answered, // the module answered (COMMAND SUCCESSFUL or COMMAND FAILED)
        TimedOut,
        Lost,
        NotSent, // refused before it reached the module: why is in note
    };

    struct Block {
        quint64 ticket = 0; // the module's ticket; 0 for a command not sent
        QDateTime typed;
        QString command;
        bool write = false;
        State state = State::Waiting;
        QDateTime ended;
        QString resultLine;
        QString dataLine;
        qint64 elapsedMs = 0;
        QString note;
        std::optional<CommandForm::ReadRange> range; // a read's registers
        bool failed() const;
    };

    enum class LineKind {
        Command,
        WriteCommand,
        Success, // the result line of a success
        Failure, // the result line of a failure, a time-out, a loss, a refusal
        Data,
        NoData, // an empty data line
        GridHeader,
        GridRow,
    };
    struct Line {
        QDateTime time; // invalid for the grid's lines
        LineKind kind;
        QString text;
    };

    explicit ConsoleTranscript(QObject* parent = nullptr);

    // A command handed to the module under its ticket.
    void addCommand(quint64 ticket, const QString& command, const QDateTime& typed);
    // A command that was not sent, and why ("the module is not connected").
    void addRefused(const QString& command, const QString& why, const QDateTime& typed);
    // The end of the command of that ticket; false when no block has it.
    bool addReply(const ConsoleReply& reply, const QDateTime& ended);
    void clear();

    const std::deque<Block>& blocks() const { return blocks_; }
    // Commands still waiting for their end.
    int waiting() const;

    static std::vector<Line> linesOf(const Block& block, bool grids);
    // A line as the plain text writes it: "14:03:12.345  > v 42 00 0010".
    static QString plainLine(const Line& line, bool withDate);
    // Every block, one line a line, with the date in front of each time
    // when withDate is set (a saved transcript).
    QString toPlainText(bool grids, bool withDate) const;
    // The grid's lines for bytes read from register first on of page.
    static std::vector<Line> gridLines(unsigned page, unsigned first, const std::vector<std::uint8_t>& bytes);

signals:
    void blockAdded(int index);
    void blockChanged(int index);
    // Blocks went (cleared, or the oldest trimmed): every index changed.
    void blocksReset();

private:
    void append(Block block);

    std::deque<Block> blocks_;
};
