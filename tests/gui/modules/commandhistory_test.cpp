// The command console's history: bounded, searched backwards, and kept with
// its module in the project file (a key of its own, written only when
// there is history, so older projects read as before and write as before).

#include "commandhistory.h"
#include "module372kmx.h"
#include "moduledescriptor.h"
#include "tdimetatypes.h"

#include <QTest>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace pt = boost::property_tree;

namespace {

pt::ptree fromXml(const std::string& xml)
{
    std::istringstream in(xml);
    pt::ptree tree;
    pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
    return tree;
}

std::string toXml(const pt::ptree& tree)
{
    std::ostringstream out;
    pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 4));
    return out.str();
}

std::unique_ptr<Module372KMX> makeModule()
{
    auto descriptor = std::make_shared<ModuleDescriptor>();
    descriptor->name = QStringLiteral("372-KMX");
    descriptor->type = 4;
    return std::make_unique<Module372KMX>(descriptor, 1);
}

// A module node as the module manager writes it, through XML text and back.
pt::ptree savedNode(const ModuleBase& module)
{
    pt::ptree root;
    pt::ptree& node = root.add_child("module", pt::ptree());
    node.put("type", 4);
    node.put("id", 1);
    module.saveSettings(node);
    return fromXml(toXml(root)).get_child("module");
}

} // namespace

class CommandHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void theNewestAreKeptWithoutRepeats()
    {
        CommandHistory history;
        history.add(QStringLiteral("   "));
        QVERIFY(history.isEmpty());
        for (int i = 0; i < CommandHistory::MaxEntries + 10; ++i)
            history.add(QStringLiteral("v 42 %1 0001").arg(i % 256, 2, 16, QLatin1Char('0')));
        QCOMPARE(history.size(), CommandHistory::MaxEntries);
        QCOMPARE(history.entries().first(), QStringLiteral("v 42 0a 0001"));
        const int size = history.size();
        history.add(history.entries().last() + QStringLiteral("  "));
        QCOMPARE(history.size(), size);
    }

    void searchFindsTheNewestEarlierMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("found");
        QTest::newRow("newest") << "v 4" << 4 << 2;
        QTest::newRow("older") << "v 4" << 2 << 0;
        QTest::newRow("any case") << "X 40" << 4 << 3;
        QTest::newRow("none before") << "v 4" << 0 << -1;
        QTest::newRow("nowhere") << "mf00r" << 4 << -1;
    }

    void searchFindsTheNewestEarlierMatch()
    {
        QFETCH(QString, text);
        QFETCH(int, before);
        QFETCH(int, found);
        CommandHistory history;
        for (const char* line : {"v 40 00 0010", "i", "v 42 00 0100", "x 40 02 10 01,02."})
            history.add(QString::fromLatin1(line));
        QCOMPARE(history.searchBackward(text, before), found);
    }

    // The history goes into the project with its module and comes back
    // when the project is read; a module without history writes no key, so
    // an older project is written again as it was.
    void theHistoryTravelsWithTheModule()
    {
        auto module = makeModule();
        const pt::ptree plain = savedNode(*module);
        QVERIFY(!plain.get_child_optional(CommandHistory::NodeName));

        for (const char* line : {"v 40 00 0010", "w 43 01 6B 06", "z"})
            module->consoleHistory().add(QString::fromLatin1(line));
        const pt::ptree node = savedNode(*module);
        QCOMPARE(node.get_child(CommandHistory::NodeName).count("command"), std::size_t(3));

        auto restored = makeModule();
        restored->loadSettings(node);
        QCOMPARE(restored->consoleHistory().entries(), module->consoleHistory().entries());
        // And an older project's node: no history, the settings as they were.
        auto older = makeModule();
        older->loadSettings(fromXml("<module><type>4</type><id>1</id><settings><port>COM3</port></settings></module>")
                                .get_child("module"));
        QVERIFY(older->consoleHistory().isEmpty());
        QCOMPARE(older->settings->port, std::string("COM3"));
    }

    // A hand-edited or damaged history loses nothing else: what is not a
    // command is skipped, a command broken over lines is one line again, and
    // only the newest MaxEntries are kept.
    void aDamagedHistoryIsReadAsFarAsItGoes()
    {
        std::string xml = "<module><type>4</type><id>1</id><settings><port>COM3</port></settings><console_history>"
                          "stray text<note>not a command</note><command></command><command>v 40\n   00 0010</command>";
        for (int i = 0; i < CommandHistory::MaxEntries; ++i)
            xml += "<command>i " + std::to_string(i) + "</command>";
        xml += "</console_history></module>";
        auto module = makeModule();
        module->loadSettings(fromXml(xml).get_child("module"));
        QCOMPARE(module->settings->port, std::string("COM3"));
        QCOMPARE(module->consoleHistory().size(), CommandHistory::MaxEntries);
        QCOMPARE(module->consoleHistory().entries().first(), QStringLiteral("i 0"));

        auto shorter = makeModule();
        shorter->loadSettings(fromXml("<module><console_history><command>v 40\n   00 0010</command>"
                                      "<command>  </command></console_history></module>")
                                  .get_child("module"));
        QCOMPARE(shorter->consoleHistory().entries(), QStringList{QStringLiteral("v 40 00 0010")});
    }
};

QTEST_GUILESS_MAIN(CommandHistoryTest)
#include "commandhistory_test.moc"
