// What the command console reads from a typed line: how it is sent, whether
// it writes and where, which registers a read covers, and the bytes of a
// data line; and which commands each family's console offers.

#include "commandform.h"

#include <QTest>

// QtTest runs each slot that has a _data partner once per row of that partner's table. QFETCH
// finds a column by the variable's name and type, so the two must change together.
class CommandFormTest : public QObject {
    Q_OBJECT

private slots:
    void aTypedLineIsSentAsTheFirmwareWritesIt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("as it is") << "v 42 00 0010"
                                  << "v 42 00 0010";
        // Outer blanks go, inner runs shrink to one, the command word turns to lower case and the
        // hex digits to upper case.
        QTest::newRow("blanks and case") << "  V  4a 0f   0010\t"
                                         << "v 4A 0F 0010";
        QTest::newRow("block write") << "x 40 02 10 aa,bb."
                                     << "x 40 02 10 AA,BB.";
        // The first word is lowered as a whole, although its f and zeros could pass for hex
        // digits; only the fields after it are raised.
        QTest::newRow("386 read") << "MF00R 00 00 4a 00 100"
                                  << "mf00r 00 00 4A 00 100";
        QTest::newRow("blank") << "   "
                               << "";
    }

    void aTypedLineIsSentAsTheFirmwareWritesIt()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QCOMPARE(CommandForm::normalised(typed), sent);
    }

    void writesAndTheirPages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("single write") << "w 40 01 05 02" << true << 0x40;
        QTest::newRow("block write") << "x 6F 02 10 01,02." << true << 0x6F;
        QTest::newRow("write without a page") << "w" << true << -1;
        // G is no hex digit, so there is no page, yet the line still counts as a write: that is
        // decided by the command word alone.
        QTest::newRow("write with a bad page") << "w 4G0 01 05 02" << true << -1;
        QTest::newRow("read") << "v 40 00 0010" << false << -1;
        // The whole first word has to match, not just its first letter.
        QTest::newRow("word starting with w") << "wx 40" << false << -1;
    }

    void writesAndTheirPages()
    {
        QFETCH(QString, line);
        QFETCH(bool, write);
        QFETCH(int, page);
        QCOMPARE(CommandForm::isWrite(line), write);
        // The page is optional, and -1 stands for none because a real page is never negative.
        const auto written = CommandForm::writtenPage(line);
        QCOMPARE(written ? int(*written) : -1, page);
    }

    void theRegistersAReadCovers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("page"); // -1: not a read the grid can show
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("372 read") << "v 42 10 0004" << 0x42 << 0x10 << 4;
        // The count is hex: 0100 is 256 registers, 00 to FF.
        QTest::newRow("whole page") << "v 42 00 0100" << 0x42 << 0 << 256;
        // In this form the page is the third field after the word and the first register the
        // fourth. F0 plus 010 (16) ends exactly at FF, so the range still fits.
        QTest::newRow("386 read") << "mf00r 00 00 4A F0 010" << 0x4A << 0xF0 << 16;
        // F0 plus 20 hex would run to 10F. Such a read gives no range at all; it is not cut short
        // at FF.
        QTest::newRow("past register FF") << "v 42 F0 0020" << -1 << 0 << 0;
        QTest::newRow("no count") << "v 42 00" << -1 << 0 << 0;
        QTest::newRow("count 0") << "v 42 00 0000" << -1 << 0 << 0;
        QTest::newRow("not hex") << "v 4Z 00 0001" << -1 << 0 << 0;
        QTest::newRow("write") << "w 42 01 00 00" << -1 << 0 << 0;
    }

    void theRegistersAReadCovers()
    {
        QFETCH(QString, line);
        QFETCH(int, page);
        QFETCH(int, first);
        QFETCH(int, count);
        const auto range = CommandForm::readRange(line);
        QCOMPARE(bool(range), page >= 0);
        // Rows without a range carry 0 for first and count only to fill the columns; these are not
        // compared.
        if (!range)
            return;
        QCOMPARE(int(range->page), page);
        QCOMPARE(int(range->firstRegister), first);
        QCOMPARE(int(range->count), count);
    }

    void theBytesOfADataLine_data()
    {
        QTest::addColumn<QString>("line");
        // A separate mark is needed because an empty string already means a data line with no
        // bytes.
        QTest::addColumn<QString>("bytes"); // "-": not a data line
        QTest::newRow("bytes") << "0A 1b FF "
                               << "0a1bff";
        QTest::newRow("no trailing blank") << "0A 1B"
                                           << "0a1b";
        QTest::newRow("other separators") << "0A,1B;FF\t"
                                          << "0a1bff";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("text") << "MCX"
                              << "-";
        // One incomplete byte rejects the whole line; the valid 0A before it is not returned.
        QTest::newRow("odd digit") << "0A 1"
                                   << "-";
        QTest::newRow("no separator") << "0A1B"
                                      << "-";
    }

    void theBytesOfADataLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, bytes);
        const auto data = CommandForm::dataBytes(line);
        if (bytes == QLatin1String("-")) {
            QVERIFY(!data);
            return;
        }
        QVERIFY(data);
        // toHex() writes lower-case digits without separators, so the expected column is spelled
        // that way whatever the case of the line.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data->data()), int(data->size())).toHex(), bytes.toLatin1());
    }

    void eachFamilyOffersItsOwnCommands()
    {
        const auto names = [](const std::vector<CommandForm>& forms) {
            QStringList list;
            for (const auto& form : forms)
                list << form.name;
            return list;
        };
        // The lists are compared in order, so moving a command within its family fails here too.
        QCOMPARE(names(CommandForm::family372()), (QStringList{"v", "w", "x", "z", "i", "t", "u"}));
        QCOMPARE(names(CommandForm::family386()), (QStringList{"mf00r", "v", "i"}));
        // The capital M finds mf00r, so matching ignores case, and v and i drop out.
        QCOMPARE(names(CommandForm::matching(CommandForm::family386(), QStringLiteral("M"))), QStringList{"mf00r"});
        // The writes flag must be set for w and x and clear for the family's other commands, in
        // step with what isWrite() says of typed lines.
        for (const auto& form : CommandForm::family372())
            QCOMPARE(form.writes, form.name == QLatin1String("w") || form.name == QLatin1String("x"));
    }
};

QTEST_GUILESS_MAIN(CommandFormTest)
#include "commandform_test.moc"
