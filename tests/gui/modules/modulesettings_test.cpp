// Module settings: names the pages use, and the settings subtree of a project.

#include "module372kmx.h"
#include "module372kmxsettings.h"
#include "module386pbu.h"
#include "module386pbusettings.h"
#include "moduledescriptor.h"
#include "tdimetatypes.h"

#include <QTest>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

using boost::property_tree::ptree;

namespace {

// Returns the direct child names in stored order, repeats included. A ptree keeps its children in
// insertion order, so the save tests that compare this list check the order of the written keys as
// well as their presence.
std::vector<std::string> childKeys(const ptree& tree)
{
    std::vector<std::string> keys;
    for (const auto& child : tree)
        keys.push_back(child.first);
    return keys;
}

// Leading and trailing white space is trimmed from text, so indented XML doesn't change a value.
// Malformed XML throws instead of giving an empty tree. The returned tree is the unnamed node
// above the outermost elements, which is why callers with a wrapper element step into it with
// get_child first.
ptree fromXml(const std::string& xml)
{
    std::istringstream in(xml);
    ptree tree;
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
    return tree;
}

} // namespace

// Every test builds its own module or settings object, so no test depends on what another has
// changed. Functions ending in _data fill the rows for the test of the same name, which then runs
// once per row. Names are checked through onSettingRequested and onSettingUpdated, and the saved
// form through the ptree itself.
class ModuleSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    // The last two columns hold what is expected after loading. Whatever the XML lacks must keep
    // the value the settings object was constructed with, which is "<None>" for the port and
    // 115200 for the baud rate.
    void commonSettingsLoadWhatIsPresent_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baudrate");
        QTest::newRow("both") << "<port>COM3</port><baudrate>9600</baudrate>" << "COM3" << 9600;
        QTest::newRow("port only") << "<port>COM4</port>" << "COM4" << 115200;
        // "fast" can't be read as an int, so the baud rate stays at 115200 while the port beside
        // it is still taken. One bad value must not stop the rest from loading.
        QTest::newRow("baudrate not a number") << "<port>COM5</port><baudrate>fast</baudrate>" << "COM5" << 115200;
        QTest::newRow("empty") << "" << "<None>" << 115200;
    }

    void commonSettingsLoadWhatIsPresent()
    {
        QFETCH(QString, xml);
        QFETCH(QString, port);
        QFETCH(int, baudrate);
        ModuleSettings settings;
        // The wrapper element gives even the empty row a node to load from. The parsed tree is a
        // temporary, and the child is a reference into it, valid only until this statement ends.
        settings.load(fromXml("<s>" + xml.toStdString() + "</s>").get_child("s"));
        QCOMPARE(QString::fromStdString(settings.port), port);
        QCOMPARE(settings.baudrate, baudrate);
    }

    // The user's name for a module and its board's pages: written only when
    // set, so a project without them is written as before, and read back.
    void nameAndBoardAreKeptWhenSet()
    {
        ModuleSettings settings;
        ptree plain;
        settings.save(plain);
        // Each count is 0 or more, so the sum is zero only when both keys are absent.
        QCOMPARE(plain.count("name") + plain.count("board"), std::size_t(0));

        settings.name = "Rack B <uplink>";
        settings.board = "qrc:/html/372-WQN2/main-view.html";
        ptree named;
        settings.save(named);
        ModuleSettings loaded;
        loaded.load(named);
        QCOMPARE(loaded.name, settings.name);
        QCOMPARE(loaded.board, settings.board);
        loaded.load(plain); // an older project leaves them as they are
        QCOMPARE(loaded.name, settings.name);
    }

    // The rows pin the accepted numbers to 1 to 4, with 0 and 5 just outside on either side. The
    // match is exact in case and prefix, and a number too large for a 32-bit int must be refused,
    // not wrapped onto a valid one.
    void kmxSettingNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "" when the name is not recognised
        QTest::newRow("video1") << "motherboard_video1" << "VIDEO #1";
        QTest::newRow("video4") << "motherboard_video4" << "VIDEO #4";
        QTest::newRow("video5") << "motherboard_video5" << "";
        QTest::newRow("video0") << "motherboard_video0" << "";
        QTest::newRow("no digits") << "motherboard_video" << "";
        QTest::newRow("huge number") << "motherboard_video99999999999999" << "";
        QTest::newRow("no prefix") << "video1" << "";
        QTest::newRow("audio") << "motherboard_audio1" << "";
        QTest::newRow("upper case") << "Motherboard_video1" << "";
        QTest::newRow("side prefix") << "local_motherboard_video1" << "";
    }

    // Reads the name, writes to it and reads it again. For an unrecognised name both reads must be
    // empty, so the write has to be dropped silently.
    void kmxSettingNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        Module372KMX module(nullptr, 0);
        QCOMPARE(module.onSettingRequested(name), value);
        module.onSettingUpdated(name, "renamed");
        QCOMPARE(module.onSettingRequested(name), value.isEmpty() ? QString() : QStringLiteral("renamed"));
        // Nothing else changed.
        int renamed = 0;
        // Each comparison adds 0 or 1. A write that reached a second name as well would make the
        // sum 2 and fail the check for 1.
        for (const auto& video : module.kmxSettings()->videoNames)
            renamed += video == "renamed";
        QCOMPARE(renamed, value.isEmpty() ? 0 : 1);
    }

    void kmxSaveLayoutAndRoundTrip()
    {
        Module372KMX module(nullptr, 7);
        module.onSettingUpdated("motherboard_video2", "Camera <north> & co");
        module.onSetBaudRate(57600);
        ptree node;
        module.saveSettings(node);
        const ptree& settings = node.get_child("settings");
        QCOMPARE(childKeys(settings), (std::vector<std::string>{"port", "baudrate", "slot_count", "slots"}));
        QCOMPARE(settings.get<std::string>("port"), std::string("<None>"));
        QCOMPARE(settings.get<int>("baudrate"), 57600);
        QCOMPARE(settings.get<int>("slot_count"), 4);
        QCOMPARE(childKeys(settings.get_child("slots")), (std::vector<std::string>{"0", "1", "2", "3"}));
        // The names are numbered from 1 in setting names but from 0 in the saved slots, so
        // motherboard_video2 is stored under key 1.
        QCOMPARE(settings.get<std::string>("slots.1"), std::string("Camera <north> & co"));

        // Through XML and back into a new module.
        std::ostringstream xml;
        boost::property_tree::write_xml(xml, node);
        Module372KMX loaded(nullptr, 8);
        // The settings element is at the top of the written document, so the parsed tree can be
        // passed on whole. The name set above contains < and &, so this also shows that they
        // survive escaping and parsing.
        loaded.loadSettings(fromXml(xml.str()));
        QCOMPARE(loaded.onSettingRequested("motherboard_video2"), QStringLiteral("Camera <north> & co"));
        QCOMPARE(loaded.onSettingRequested("motherboard_video3"), QStringLiteral("VIDEO #3"));
        QCOMPARE(loaded.settings->baudrate, 57600);
    }

    void kmxSlotCount_data()
    {
        QTest::addColumn<QString>("slotCount");
        QTest::addColumn<QStringList>("names");
        // Seven entries are offered for four names, so the count in each row decides how many are
        // read. Boost's parser accepts these element names although XML names may not begin with a
        // digit.
        const QString entries = "<slots><0>A</0><1>B</1><2>C</2><3>D</3><4>E</4><5>F</5><6>G</6></slots>";
        QTest::newRow("2") << "<slot_count>2</slot_count>" + entries
                           << QStringList{"A", "B", "VIDEO #3", "VIDEO #4"};
        QTest::newRow("7: extras ignored") << "<slot_count>7</slot_count>" + entries
                                           << QStringList{"A", "B", "C", "D"};
        QTest::newRow("0") << "<slot_count>0</slot_count>" + entries
                           << QStringList{"VIDEO #1", "VIDEO #2", "VIDEO #3", "VIDEO #4"};
        // A count that can't be read acts like 0: none of the entries are taken and all the
        // defaults stay.
        QTest::newRow("not a number") << "<slot_count>x</slot_count>" + entries
                                      << QStringList{"VIDEO #1", "VIDEO #2", "VIDEO #3", "VIDEO #4"};
        QTest::newRow("no slots") << QString("<slot_count>4</slot_count>")
                                  << QStringList{"VIDEO #1", "VIDEO #2", "VIDEO #3", "VIDEO #4"};
        // Entries are found by key, not by position. With key 1 missing, the second name keeps its
        // default and C still lands in the third place instead of moving up.
        QTest::newRow("missing entry") << "<slot_count>3</slot_count><slots><0>A</0><2>C</2></slots>"
                                       << QStringList{"A", "VIDEO #2", "C", "VIDEO #4"};
    }

    void kmxSlotCount()
    {
        QFETCH(QString, slotCount);
        QFETCH(QStringList, names);
        Module372KMX module(nullptr, 0);
        // loadSettings expects the module's node and looks for settings beneath it, hence the two
        // wrapper elements.
        module.loadSettings(fromXml("<module><settings>" + slotCount.toStdString() + "</settings></module>")
                                .get_child("module"));
        const auto& videos = module.kmxSettings()->videoNames;
        // A failed QCOMPARE returns from the test, so the loop below never indexes a list shorter
        // than four.
        QCOMPARE(videos.size(), std::size_t(4));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QString::fromStdString(videos[i]), names[i]);
    }

    // A name is made of a side, a group and a key, as in local + serial + slot1card1_serial1. The
    // side is required even for video, unlike in the 372-KMX names, and the rows spoil one part at
    // a time.
    void pbuSettingNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "" when the name is not recognised
        QTest::newRow("local serial") << "local_serial_slot1card1_serial1" << "SERIAL #1";
        QTest::newRow("remote ethernet") << "remote_ethernet_slot2card4_ethernet4" << "ETHERNET #4";
        QTest::newRow("local video") << "local_motherboard_video3" << "VIDEO #3";
        QTest::newRow("remote video") << "remote_motherboard_video4" << "VIDEO #4";
        QTest::newRow("slot 3") << "remote_serial_slot3card1_serial1" << "";
        QTest::newRow("card 5") << "local_serial_slot1card5_serial1" << "";
        // The key is a valid one, but it belongs to the serial group. It must be looked up only in
        // the group that the name gives.
        QTest::newRow("serial key in ethernet") << "local_ethernet_slot1card1_serial1" << "";
        QTest::newRow("video5") << "local_motherboard_video5" << "";
        QTest::newRow("no side") << "serial_slot1card1_serial1" << "";
        QTest::newRow("no side video") << "motherboard_video1" << "";
        QTest::newRow("unknown group") << "local_audio_slot1card1_serial1" << "";
        QTest::newRow("upper-case side") << "Local_serial_slot1card1_serial1" << "";
    }

    void pbuSettingNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        Module386PBU module(nullptr, 0);
        auto& settings = *module.pbuSettings();
        // make_tuple copies the containers, while settings stays a reference to the live object.
        // Comparing whole containers also catches a lookup that inserts an empty entry when the
        // key is not found.
        const auto before = std::make_tuple(settings.videoNames[0], settings.videoNames[1], settings.serialNames[0],
                                            settings.serialNames[1], settings.ethernetNames[0],
                                            settings.ethernetNames[1]);
        QCOMPARE(module.onSettingRequested(name), value);
        module.onSettingUpdated(name, "renamed");
        if (value.isEmpty()) {
            // Neither read nor written, and no key added on either side.
            QCOMPARE(module.onSettingRequested(name), QString());
            QVERIFY(before == std::make_tuple(settings.videoNames[0], settings.videoNames[1],
                                              settings.serialNames[0], settings.serialNames[1],
                                              settings.ethernetNames[0], settings.ethernetNames[1]));
        } else {
            QCOMPARE(module.onSettingRequested(name), QStringLiteral("renamed"));
        }
    }

    void pbuSidesAreSeparate()
    {
        Module386PBU module(nullptr, 0);
        // The two names differ only in their side. If both sides shared one store, the second
        // write would replace "near" with "far".
        module.onSettingUpdated("local_serial_slot2card3_serial4", "near");
        module.onSettingUpdated("remote_serial_slot2card3_serial4", "far");
        QCOMPARE(module.onSettingRequested("local_serial_slot2card3_serial4"), QStringLiteral("near"));
        QCOMPARE(module.onSettingRequested("remote_serial_slot2card3_serial4"), QStringLiteral("far"));
        module.onSettingUpdated("remote_motherboard_video1", "far video");
        QCOMPARE(module.onSettingRequested("local_motherboard_video1"), QStringLiteral("VIDEO #1"));
    }

    void pbuSaveLayoutAndRoundTrip()
    {
        Module386PBU module(nullptr, 3);
        module.onSettingUpdated("remote_ethernet_slot1card2_ethernet3", "uplink");
        module.onSettingUpdated("local_motherboard_video2", "door");
        ptree node;
        module.saveSettings(node);
        const ptree& settings = node.get_child("settings");
        QCOMPARE(childKeys(settings), (std::vector<std::string>{"port", "baudrate", "local", "remote"}));
        for (const char* side : {"local", "remote"}) {
            const ptree& s = settings.get_child(side);
            QCOMPARE(childKeys(s), (std::vector<std::string>{"slot_count", "slots", "serial", "ethernet"}));
            // slot_count goes with the video names under slots. The serial and ethernet entries
            // are not covered by it.
            QCOMPARE(s.get<int>("slot_count"), 4);
            const auto serial = childKeys(s.get_child("serial"));
            const auto ethernet = childKeys(s.get_child("ethernet"));
            // 2 slots of 4 cards with 4 ports each make 2 x 4 x 4 = 32 keys. The first and last
            // keys show that they are saved in ascending order.
            QCOMPARE(serial.size(), std::size_t(32));
            QCOMPARE(serial.front(), std::string("slot1card1_serial1"));
            QCOMPARE(serial.back(), std::string("slot2card4_serial4"));
            QCOMPARE(ethernet.size(), std::size_t(32));
            QCOMPARE(ethernet.front(), std::string("slot1card1_ethernet1"));
            QCOMPARE(ethernet.back(), std::string("slot2card4_ethernet4"));
        }

        // A saved entry that is not among the created keys stays and is saved again.
        ptree& remoteSerial = node.get_child("settings").get_child("remote").get_child("serial");
        // remoteSerial refers into node, so the extra entry is part of the XML written next.
        remoteSerial.push_back(ptree::value_type("slot9card9_serial9", ptree("extra")));
        std::ostringstream xml;
        boost::property_tree::write_xml(xml, node);

        Module386PBU loaded(nullptr, 4);
        loaded.loadSettings(fromXml(xml.str()));
        QCOMPARE(loaded.onSettingRequested("remote_ethernet_slot1card2_ethernet3"), QStringLiteral("uplink"));
        QCOMPARE(loaded.onSettingRequested("local_ethernet_slot1card2_ethernet3"), QStringLiteral("ETHERNET #3"));
        QCOMPARE(loaded.onSettingRequested("local_motherboard_video2"), QStringLiteral("door"));
        // The name is recognised once its key has been loaded, although slot 9 is beyond the
        // created ones. Names are therefore accepted by the keys present, not by a range of
        // numbers.
        QCOMPARE(loaded.onSettingRequested("remote_serial_slot9card9_serial9"), QStringLiteral("extra"));
        ptree again;
        loaded.saveSettings(again);
        QCOMPARE(again.get<std::string>("settings.remote.serial.slot9card9_serial9"), std::string("extra"));
        // The 32 created keys plus the extra one. Loaded entries must replace the created ones
        // with the same key; appending them would give a larger count.
        QCOMPARE(again.get_child("settings.remote.serial").size(), std::size_t(33));
    }

    void pbuSlotCount_data()
    {
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("2") << 2 << QStringList{"A", "B", "VIDEO #3", "VIDEO #4"};
        QTest::newRow("7: extras ignored") << 7 << QStringList{"A", "B", "C", "D"};
    }

    // Only the remote side is in the XML. Index 1 is the remote side and index 0 the local one, so
    // the first must take the loaded names while the second keeps VIDEO #1 to VIDEO #4.
    void pbuSlotCount()
    {
        QFETCH(int, slotCount);
        QFETCH(QStringList, names);
        const std::string xml = "<settings><remote><slot_count>" + std::to_string(slotCount) +
                                "</slot_count><slots><0>A</0><1>B</1><2>C</2><3>D</3><4>E</4><5>F</5><6>G</6>"
                                "</slots></remote></settings>";
        // The settings object is loaded directly, without a module, so it is given the settings
        // node itself and not the node above it.
        Module386PBUSettings settings;
        settings.load(fromXml(xml).get_child("settings"));
        QCOMPARE(settings.videoNames[1].size(), std::size_t(4));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(QString::fromStdString(settings.videoNames[1][i]), names[i]);
            QCOMPARE(settings.videoNames[0][i], "VIDEO #" + std::to_string(i + 1));
        }
    }

    // A module node with no settings child must leave the defaults in place and must not throw.
    void loadWithoutSettingsNodeChangesNothing()
    {
        Module372KMX module(nullptr, 0);
        module.loadSettings(fromXml("<module><type>4</type></module>").get_child("module"));
        QCOMPARE(QString::fromStdString(module.settings->port), QStringLiteral("<None>"));
        QCOMPARE(module.onSettingRequested("motherboard_video1"), QStringLiteral("VIDEO #1"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ModuleSettingsTest)
#include "modulesettings_test.moc"
