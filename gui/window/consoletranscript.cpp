/*
 * Keeps a bounded record of console commands with their replies and turns it into lines of text. A
 * sent command enters as a waiting block and a refused one as a block already ended; both go
 * through append(), which signals either the new index or a reset. addReply() later completes the
 * waiting block that has the reply's ticket. linesOf() decides how a block reads, and
 * toPlainText() builds on it.
 */
#include "consoletranscript.h"

#include "modulebase.h"

#include <algorithm>

namespace {

// The width of 2 is a minimum, filled with zeros: 10 gives "0A".
QString hexByte(unsigned value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

} // namespace

// An answer counts as failed by the text of its result line, matched with case. A waiting block
// has not failed yet; a time-out, a loss and a refusal have.
bool ConsoleTranscript::Block::failed() const
{
    switch (state) {
    case State::Answered:
        return resultLine.contains(QLatin1String("FAILED"));
    case State::Waiting:
        return false;
    default:
        return true;
    }
}

ConsoleTranscript::ConsoleTranscript(QObject* parent)
    : QObject(parent)
{
}

void ConsoleTranscript::append(Block block)
{
    // At 2000 blocks the oldest 200 go first, so the new block lands at index 1800. Since the kept
    // blocks have moved down by 200, a reset is signalled in place of blockAdded.
    if (static_cast<int>(blocks_.size()) >= MaxBlocks) {
        blocks_.erase(blocks_.begin(), blocks_.begin() + TrimBlocks);
        blocks_.push_back(std::move(block));
        emit blocksReset();
        return;
    }
    blocks_.push_back(std::move(block));
    emit blockAdded(static_cast<int>(blocks_.size()) - 1);
}

void ConsoleTranscript::addCommand(quint64 ticket, const QString& command, const QDateTime& typed)
{
    Block block;
    block.ticket = ticket;
    block.typed = typed;
    block.command = command;
    block.write = CommandForm::isWrite(command);
    block.range = CommandForm::readRange(command);
    append(std::move(block));
}

void ConsoleTranscript::addRefused(const QString& command, const QString& why, const QDateTime& typed)
{
    Block block;
    block.typed = typed;
    // A refused command ends the moment it was typed, which gives its failure line a time. Its
    // state is never Waiting, so addReply() passes it over.
    block.ended = typed;
    block.command = command;
    block.write = CommandForm::isWrite(command);
    block.state = State::NotSent;
    block.note = why;
    append(std::move(block));
}

bool ConsoleTranscript::addReply(const ConsoleReply& reply, const QDateTime& ended)
{
    // The newest first: a reply is almost always to the last command.
    for (int i = static_cast<int>(blocks_.size()) - 1; i >= 0; --i) {
        Block& block = blocks_[static_cast<std::size_t>(i)];
        // The state is checked as well as the ticket, so a block that has ended is not overwritten
        // by a second reply.
        if (block.ticket != reply.ticket || block.state != State::Waiting)
            continue;
        block.ended = ended;
        block.elapsedMs = reply.elapsedMs;
        switch (reply.outcome) {
        case ConsoleReply::Outcome::Answered:
            block.state = State::Answered;
            block.resultLine = reply.resultLine;
            block.dataLine = reply.dataLine;
            break;
        case ConsoleReply::Outcome::TimedOut:
            block.state = State::TimedOut;
            break;
        case ConsoleReply::Outcome::Lost:
            block.state = State::Lost;
            break;
        }
        emit blockChanged(i);
        return true;
    }
    // Reached, for instance, when the block was trimmed or cleared while its command was still
    // waiting.
    return false;
}

void ConsoleTranscript::clear()
{
    blocks_.clear();
    emit blocksReset();
}

int ConsoleTranscript::waiting() const
{
    return static_cast<int>(
        std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.state == State::Waiting; }));
}

std::vector<ConsoleTranscript::Line> ConsoleTranscript::gridLines(
    unsigned page, unsigned first, const std::vector<std::uint8_t>& bytes)
{
    std::vector<Line> lines;
    if (bytes.empty())
        return lines;
    lines.push_back({QDateTime(), LineKind::GridHeader, QStringLiteral("Page: ") + hexByte(page)});
    QStringList columns;
    for (unsigned column = 0; column < 16; ++column)
        columns << hexByte(column);
    lines.push_back({QDateTime(), LineKind::GridHeader, QStringLiteral("Addr:  ") + columns.join(QLatin1Char(' '))});
    // The empty case has returned above, so the subtraction cannot wrap. Bytes past register 0xFF
    // are not shown: 16 bytes from 0xF8 would end at 0x107, and the grid stops at 0xFF with eight
    // of them.
    const unsigned last = std::min(0xFFu, first + static_cast<unsigned>(bytes.size()) - 1);
    // Rows start on multiples of 16: four bytes from 0x14 give the single row 0x10, with blank
    // cells for 0x10 to 0x13 and then the bytes under columns 04 to 07.
    for (unsigned row = first & ~0xFu; row <= last; row += 16) {
        QStringList cells;
        for (unsigned reg = row; reg < row + 16; ++reg)
            cells << (reg >= first && reg <= last ? hexByte(bytes[reg - first]) : QStringLiteral("  "));
        QString text = QStringLiteral("0x") + hexByte(row) + QStringLiteral(":  ") + cells.join(QLatin1Char(' '));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines.push_back({QDateTime(), LineKind::GridRow, text});
    }
    return lines;
}

std::vector<ConsoleTranscript::Line> ConsoleTranscript::linesOf(const Block& block, bool grids)
{
    std::vector<Line> lines;
    QString command = QStringLiteral("> ") + block.command;
    if (block.write)
        command += QStringLiteral("   [write]");
    lines.push_back({block.typed, block.write ? LineKind::WriteCommand : LineKind::Command, command});
    switch (block.state) {
    case State::Waiting:
        break;
    case State::Answered: {
        const bool failed = block.failed();
        lines.push_back({block.ended, failed ? LineKind::Failure : LineKind::Success, block.resultLine});
        const QString data = block.dataLine.trimmed();
        if (data.isEmpty()) {
            lines.push_back({block.ended, LineKind::NoData, QStringLiteral("(empty data line)")});
            break;
        }
        lines.push_back({block.ended, LineKind::Data, data});
        // A grid needs a known register range, a reply that succeeded and data that parses as
        // bytes; otherwise the data line stands alone.
        if (grids && block.range && !failed)
            if (const auto bytes = CommandForm::dataBytes(data)) {
                const auto grid = gridLines(block.range->page, block.range->firstRegister, *bytes);
                lines.insert(lines.end(), grid.begin(), grid.end());
            }
        break;
    }
    case State::TimedOut:
        // The integer division gives whole seconds.
        lines.push_back({block.ended, LineKind::Failure,
            QStringLiteral("time-out: no reply within %1 s").arg(ModuleBase::ConsoleTimeoutMs / 1000)});
        break;
    case State::Lost:
        lines.push_back(
            {block.ended, LineKind::Failure, QStringLiteral("no reply: the connection to the module was lost")});
        break;
    case State::NotSent:
        lines.push_back({block.ended, LineKind::Failure, QStringLiteral("not sent: ") + block.note});
        break;
    }
    return lines;
}

QString ConsoleTranscript::plainLine(const Line& line, bool withDate)
{
    const QString format = withDate ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss.zzz");
    // A line without a time gets as many blanks as the format has characters, 12 or 23 with the
    // date, so grid lines stay aligned with the data above them.
    const QString time = line.time.isValid() ? line.time.toString(format) : QString(format.size(), QLatin1Char(' '));
    const bool command = line.kind == LineKind::Command || line.kind == LineKind::WriteCommand;
    return time + (command ? QStringLiteral("  ") : QStringLiteral("    ")) + line.text;
}

QString ConsoleTranscript::toPlainText(bool grids, bool withDate) const
{
    QString text;
    for (const Block& block : blocks_)
        for (const Line& line : linesOf(block, grids))
            text += plainLine(line, withDate) + QLatin1Char('\n');
    return text;
}
