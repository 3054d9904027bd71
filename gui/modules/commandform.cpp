/*
 * Holds the two families' command tables and takes typed lines apart as plain text. The functions
 * that parse a line split it on blanks themselves and compare the first word in lower case, so
 * they accept a line as typed as well as a normalised one. For a write, isWrite decides whether
 * writtenPage looks for a page; for a read, readRange gives the page and registers, and dataBytes
 * decodes the data line that comes back.
 */
#include "commandform.h"

#include "processor/replygrammar.h"

#include <QStringList>

namespace {

// A hexadecimal field of 1 to maxDigits digits.
std::optional<unsigned> hexField(const QString& text, int maxDigits)
{
    // The length limit also bounds the value: two digits give at most FF, four at most FFFF, so
    // the sum in readRange cannot wrap.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    bool ok = false;
    const unsigned value = text.toUInt(&ok, 16);
    // Zero is a valid field, so a failed conversion has to be told apart by an empty optional.
    return ok ? std::optional<unsigned>(value) : std::nullopt;
}

QStringList fieldsOf(const QString& line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

const std::vector<CommandForm>& CommandForm::family372()
{
    // Built on the first call and kept until the program ends, so references to the table and
    // pointers from find() into it stay valid.
    static const std::vector<CommandForm> forms{
        {QStringLiteral("v"), QStringLiteral("v PP RR NNNN"),
            QStringLiteral("read NNNN bytes of page PP from register RR (0100: the whole page)"), false},
        {QStringLiteral("w"), QStringLiteral("w PP 01 VV RR"),
            QStringLiteral("write the value VV to register RR of page PP (the value comes first)"), true},
        {QStringLiteral("x"), QStringLiteral("x PP NN RR B0,B1,...,Bk."),
            QStringLiteral("write NN bytes to page PP from register RR, the list closed by a full stop"), true},
        {QStringLiteral("z"), QStringLiteral("z"), QStringLiteral("board probe: only a 372-MCX answers with data"),
            false},
        {QStringLiteral("i"), QStringLiteral("i"),
            QStringLiteral("status word of a 372-WQN2 or 372-MCX; the fall-back connection probe"), false},
        {QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("status word of a 372-WQN2"), false},
        {QStringLiteral("u"), QStringLiteral("u 77,CC."),
            QStringLiteral("select bus segment CC of a 372-WQN2 for the reads and writes that follow"), false},
    };
    return forms;
}

const std::vector<CommandForm>& CommandForm::family386()
{
    static const std::vector<CommandForm> forms{
        {QStringLiteral("mf00r"), QStringLiteral("mf00r 00 00 PP RR NNN"),
            QStringLiteral("read NNN bytes of page PP from register RR (100: the whole page)"), false},
        {QStringLiteral("v"), QStringLiteral("v PP RR NNNN"),
            QStringLiteral("read NNNN bytes of page PP from register RR (v 42 14 0001 is the connection probe)"),
            false},
        {QStringLiteral("i"), QStringLiteral("i"), QStringLiteral("status; the fall-back connection probe"), false},
    };
    return forms;
}

std::vector<CommandForm> CommandForm::matching(const std::vector<CommandForm>& forms, const QString& prefix)
{
    // The entries are copied in table order: "m" gives mf00r from the 386 table and nothing from
    // the 372 one.
    std::vector<CommandForm> found;
    for (const auto& form : forms)
        if (form.name.startsWith(prefix, Qt::CaseInsensitive))
            found.push_back(form);
    return found;
}

const CommandForm* CommandForm::find(const std::vector<CommandForm>& forms, const QString& name)
{
    // The whole name must match, so "mf" finds nothing. The pointer refers into forms and lasts
    // only as long as that vector does, unchanged.
    for (const auto& form : forms)
        if (form.name.compare(name, Qt::CaseInsensitive) == 0)
            return &form;
    return nullptr;
}

QString CommandForm::normalised(const QString& typed)
{
    // simplified() turns tabs and line breaks into blanks too, so splitting at blanks is enough. "
    // V 1a  00 0100" becomes "v 1A 00 0100"; a blank line becomes a null string.
    QStringList fields = fieldsOf(typed.simplified());
    if (fields.isEmpty())
        return QString();
    fields[0] = fields[0].toLower();
    for (int i = 1; i < fields.size(); ++i)
        fields[i] = fields[i].toUpper();
    return fields.join(QLatin1Char(' '));
}

QString CommandForm::problemOf(const QString& line)
{
    if (line.size() > MaxLineLength)
        return QStringLiteral("the line is longer than %1 characters").arg(MaxLineLength);
    // Tabs and line ends are refused as well: a tab is reported as U+0009. An empty line passes.
    for (const QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QStringLiteral("the module's console takes printable ASCII only, not U+%1")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QString();
}

QString CommandForm::wordOf(const QString& line)
{
    const QStringList fields = fieldsOf(line.simplified());
    return fields.isEmpty() ? QString() : fields.front().toLower();
}

bool CommandForm::isWrite(const QString& line)
{
    const QString word = wordOf(line);
    return word == QLatin1String("w") || word == QLatin1String("x");
}

std::optional<unsigned> CommandForm::writtenPage(const QString& line)
{
    // Fields are hexadecimal: "w 43 01 01 01" gives page 0x43. A missing or malformed page field
    // gives none, just as a command that isn't a write does.
    if (!isWrite(line))
        return std::nullopt;
    const QStringList fields = fieldsOf(line.simplified());
    if (fields.size() < 2)
        return std::nullopt;
    return hexField(fields[1], 2);
}

std::optional<CommandForm::ReadRange> CommandForm::readRange(const QString& line)
{
    const QStringList fields = fieldsOf(line.simplified());
    const QString word = fields.isEmpty() ? QString() : fields.front().toLower();
    std::optional<unsigned> page, first, count;
    // The field count includes the command word. "mf00r 00 00 08 00 100" has six: page 08, first
    // register 00, count 0x100; its two leading 00 fields are not examined.
    if (word == QLatin1String("v") && fields.size() == 4) {
        page = hexField(fields[1], 2);
        first = hexField(fields[2], 2);
        count = hexField(fields[3], 4);
    } else if (word == QLatin1String("mf00r") && fields.size() == 6) {
        page = hexField(fields[3], 2);
        first = hexField(fields[4], 2);
        count = hexField(fields[5], 3);
    }
    // An unknown command leaves all three empty and ends here, before any is dereferenced. A read
    // must stay within the page's 0x100 registers: from F0, a count of 10 passes and 11 does not.
    if (!page || !first || !count || *count == 0 || *first + *count > 0x100)
        return std::nullopt;
    return ReadRange{*page, *first, *count};
}

std::optional<std::vector<std::uint8_t>> CommandForm::dataBytes(const QString& dataLine)
{
    return Processor::ReplyGrammar::dataBytes(dataLine.toLatin1().toStdString());
}
