// The module manager: its catalogue, the add-device requests it sends, the
// modules it creates from the console's answers, port lists, selection and
// removal, and the modules section of a project, finally against the real
// console through gui::Client.

#include "client.h"
#include "consolethread.h"
#include "module372kmx.h"
#include "module386pbu.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "projectfile.h"
#include "tdimetatypes.h"

#include "console/messages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <boost/property_tree/ptree.hpp>

namespace pt = boost::property_tree;

namespace {

// Holds the pointer as it was sent, not a copy of the record. Tests read through it later, which
// shows whether the manager keeps each record alive and unchanged while its request is pending.
struct Request {
    tdi::UInt16 device;
    tdi::UInt32 property;
    tdi::UInt32 size;
    const console::AddDeviceRequest* record;
};

// Every request the manager sends, with the record it points at.
struct RequestLog {
    // The connection captures this and has no context object, so it lasts as long as the manager
    // does. The log must stay where it is while requests are being sent, and must not be copied or
    // moved.
    explicit RequestLog(ModuleManager& manager)
    {
        QObject::connect(&manager, &ClientDevice::setProperty,
                         [this](tdi::UInt16 device, tdi::UInt32 property, tdi::UInt32 size, void* value) {
                             // The cast is made before anyone looks at the property, so it holds
                             // only for add-device requests. everyRequestHasARecordOfItsOwn checks
                             // the property and the size that go with it.
                             requests.push_back({device, property, size, static_cast<console::AddDeviceRequest*>(value)});
                         });
    }
    std::vector<Request> requests;
};

// Plays the console's answer to an add-device request. The record lives only for the duration of
// the call. The cookie is the one from the request when a saved module is answered, and null for a
// module added by hand.
void deliverDeviceAdded(ModuleManager& manager, int id, int kind, void* cookie = nullptr)
{
    console::DeviceAddedRecord record;
    record.id = id;
    record.kind = kind;
    record.cookie = cookie;
    manager.onMessage(console::MsgDeviceAdded, sizeof(record), &record);
}

// The number is what follows the first three letters: "COM201" gives 201 and "COM010" gives 10.
// For "COM9A" and "COMX" toInt fails and gives 0, so the order expected of those names cannot come
// from this number alone.
void deliverPorts(ModuleManager& manager, const QStringList& names)
{
    console::PortListRecord record;
    for (const QString& name : names)
        record.ports.push_back({name.toStdString(), name.mid(3).toInt()});
    manager.onMessage(console::MsgPortList, sizeof(record), &record);
}

void deliverState(ModuleManager& manager, int state)
{
    console::StateRecord record;
    record.state = state;
    manager.onMessage(console::MsgState, sizeof(record), &record);
}

// Each call gets a folder of its own, numbered across the whole run, so two managers never read
// the same catalogue. The returned folder is what the manager's constructor takes.
QString writeCatalogue(const QByteArray& text)
{
    static int round = 0;
    const QString dir = QDir::homePath() + QStringLiteral("/catalogue%1").arg(++round);
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/moduledescriptors.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return dir;
}

// A folder without a catalogue: the manager falls back to the built-ins.
QString noCatalogue()
{
    // All callers can share this one folder because nothing is ever written into it.
    const QString dir = QDir::homePath() + QStringLiteral("/nocatalogue");
    QDir().mkpath(dir);
    return dir;
}

// Returns the first match in catalogue order, or null when the catalogue has no such type.
ModuleDescriptorPtr descriptorOfType(const ModuleManager& manager, int type)
{
    for (const auto& d : manager.descriptorList())
        if (d->type == type)
            return d;
    return nullptr;
}

// Builds one "module" entry of a project. An empty type or id leaves that element out altogether,
// and other text goes in as it is, so that tests can also build entries with missing or
// non-numeric values.
pt::ptree savedModule(const std::string& type, const std::string& id)
{
    pt::ptree module;
    if (!type.empty())
        module.put("type", type);
    if (!id.empty())
        module.put("id", id);
    // 9600 differs from the 115200 a new module starts with, so a test can tell restored settings
    // from defaults.
    module.put("settings.baudrate", 9600);
    return module;
}

} // namespace

class ModuleManagerTest : public QObject {
    Q_OBJECT

private slots:
    // QSignalSpy can record only arguments whose types the meta-object system knows, so this has
    // to happen before the first spy is made.
    void initTestCase() { registerMetaTypes(); }

    void processWideInstance()
    {
        // The checks without an instance have to come before createInstance. QTest runs the slots
        // in the order of their declaration, so this test also stays ahead of the others.
        QVERIFY(ModuleManager::descriptors().empty());
        pt::ptree node;
        // Without an instance the call returns false even though the node has no "modules" child.
        // An existing manager throws for such a node, as loadingRejectsBadSections shows.
        QVERIFY(!ModuleManager::loadModules(node)); // no instance: nothing to do
        const auto manager = ModuleManager::createInstance(noCatalogue());
        QCOMPARE(ModuleManager::instance(), manager);
        // This id is the manager's own address on the console, so no module can have it. That is
        // why the highest module id is 65534.
        QCOMPARE(manager->deviceID, tdi::UInt16(0xFFFF));
        QCOMPARE(ModuleManager::descriptors().size(), std::size_t(2));
        QCOMPARE(ModuleManager::descriptors()[0]->name, QStringLiteral("386-PBU"));
        deliverDeviceAdded(*manager, 3, 4);
        QCOMPARE(ModuleManager::modules().size(), std::size_t(1));
        ModuleManager::saveModules(node);
        // saveModules adds the "modules" section below the node it is given, the same layout that
        // loadSection reads.
        QCOMPARE(node.get<int>("modules.module.type"), 4);
        ModuleManager::removeAllModules();
        QVERIFY(ModuleManager::modules().empty());
        // Before any port list has come from the console, "<None>" is the only choice.
        QCOMPARE(manager->portNames(), QStringList{"<None>"});
    }

    // Sends four requests in a row, two by hand and two from a project, and reads none of the
    // records until all are out. Then it answers some of them and follows the pending count.
    void everyRequestHasARecordOfItsOwn()
    {
        ModuleManager manager(noCatalogue());
        RequestLog log(manager);
        const auto kmx = descriptorOfType(manager, 4);
        const auto pbu = descriptorOfType(manager, 3);
        manager.AddModule(kmx);
        manager.AddModule(pbu);
        pt::ptree project;
        project.add_child("modules.module", savedModule("4", "2"));
        // Children of a property tree may share a key, so this adds a second "module" behind the
        // first instead of replacing it.
        project.get_child("modules").add_child("module", savedModule("3", "-1"));
        QVERIFY(manager.loadSection(project));

        QCOMPARE(log.requests.size(), std::size_t(4));
        for (const auto& r : log.requests) {
            QCOMPARE(r.device, tdi::UInt16(0xFFFF));
            QCOMPARE(r.property, tdi::UInt32(console::PropAddDevice));
            QCOMPARE(r.size, tdi::UInt32(sizeof(console::AddDeviceRequest)));
        }
        // Read only now, as a queued console would: each record is intact.
        const auto& r = log.requests;
        // A single record reused for each request would show the last request's values, id -1 and
        // kind 3, in all four places.
        QVERIFY(r[0].record != r[1].record && r[1].record != r[2].record && r[2].record != r[3].record);
        // A module added by hand is asked for with id -1 and without a cookie, since there is no
        // saved entry to restore.
        QCOMPARE(r[0].record->id, -1);
        QCOMPARE(r[0].record->kind, 4);
        QVERIFY(!r[0].record->cookie);
        QCOMPARE(r[1].record->kind, 3);
        QCOMPARE(r[2].record->id, 2);
        QCOMPARE(r[2].record->kind, 4);
        QCOMPARE(r[3].record->id, -1);
        QCOMPARE(r[3].record->kind, 3);
        // The cookie points at the saved module's tree. It travels to the console and comes back
        // in the answer, which is how the manager finds the settings that belong to the new
        // module.
        const auto* node = static_cast<const pt::ptree*>(r[2].record->cookie);
        QVERIFY(node);
        QCOMPARE(node->get<int>("settings.baudrate"), 9600);
        QCOMPARE(manager.pendingRequestCount(), std::size_t(4));
        QVERIFY(manager.moduleList().empty()); // nothing until the console answers

        // The answers create the modules, the saved one with its settings.
        QSignalSpy added(&manager, &ModuleManager::moduleAdded);
        deliverDeviceAdded(manager, 0, 4);
        // The cookie is read from the record before the call. Once answered, the request is no
        // longer pending, and its record should not be read again.
        deliverDeviceAdded(manager, 2, 4, r[2].record->cookie);
        QCOMPARE(added.count(), 2);
        // Modules are listed in the order of the answers, so the restored one is second.
        QCOMPARE(manager.moduleList()[1]->deviceID, tdi::UInt16(2));
        QCOMPARE(manager.moduleList()[1]->settings->baudrate, 9600);
        QCOMPARE(manager.moduleList()[0]->settings->baudrate, 115200);
        // Two of the four requests have been answered. An answer without a cookie counts as well
        // as one with it.
        QCOMPARE(manager.pendingRequestCount(), std::size_t(2));
        // A cookie the manager did not hand out is never read or freed.
        pt::ptree foreign = savedModule("4", "9");
        deliverDeviceAdded(manager, 9, 4, &foreign);
        // The module is created all the same, but with the default 115200 and not the 9600 in the
        // foreign tree. That tree is a local variable, so an attempt to free it would corrupt
        // memory.
        QCOMPARE(manager.moduleList().back()->settings->baudrate, 115200);
    }

    void createsModulesForKnownKinds_data()
    {
        QTest::addColumn<QByteArray>("catalogue"); // empty: none
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("model"); // empty: no module
        QTest::newRow("372-KMX") << QByteArray() << 4 << "372-KMX";
        QTest::newRow("386-PBU") << QByteArray() << 3 << "386-PBU";
        QTest::newRow("unknown kind") << QByteArray() << 1 << "";
        // The manager can build a kind 4 module, but not without a descriptor of that type in its
        // catalogue. Here the catalogue was read and lists only type 3, so the built-ins do not
        // help out.
        QTest::newRow("no descriptor of the kind")
            << QByteArray("<modules><module><name>Only PBU</name><type>3</type></module></modules>") << 4 << "";
        QTest::newRow("module without type is kind 3")
            << QByteArray("<modules><module><name>Untyped</name></module></modules>") << 3 << "Untyped";
        // When two descriptors share a type, the kind in the console's answer cannot tell them
        // apart, and the first in the catalogue wins.
        QTest::newRow("first of two of a type")
            << QByteArray("<modules><module><name>372-WQN2</name><type>4</type></module>"
                          "<module><name>372-KMX</name><type>4</type></module></modules>")
            << 4 << "372-WQN2";
    }

    void createsModulesForKnownKinds()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(int, kind);
        QFETCH(QString, model);
        ModuleManager manager(catalogue.isEmpty() ? noCatalogue() : writeCatalogue(catalogue));
        QSignalSpy added(&manager, &ModuleManager::moduleAdded);
        QSignalSpy selected(&manager, &ModuleManager::moduleSelected);
        // The id is arbitrary. It shows that the module takes its device id from the answer and
        // not from its place in the list.
        deliverDeviceAdded(manager, 5, kind);
        // An answer that cannot be turned into a module leaves no trace: no signal, no list entry
        // and no selection.
        if (model.isEmpty()) {
            QCOMPARE(added.count(), 0);
            QVERIFY(manager.moduleList().empty());
            QVERIFY(!manager.selectedModule());
            return;
        }
        QCOMPARE(added.count(), 1);
        QCOMPARE(manager.moduleList().size(), std::size_t(1));
        const ModuleBasePtr module = manager.moduleList()[0];
        QCOMPARE(module->deviceID, tdi::UInt16(5));
        QCOMPARE(module->modelName(), model);
        // Comparing the two booleans checks both directions, so a module of the wrong class fails
        // too. The class follows the kind and not the name: "Untyped" is still a Module386PBU and
        // "372-WQN2" still a Module372KMX.
        QCOMPARE(kind == 4, dynamic_cast<Module372KMX*>(module.get()) != nullptr);
        QCOMPARE(kind == 3, dynamic_cast<Module386PBU*>(module.get()) != nullptr);
        // The first module becomes the selected one.
        QCOMPARE(manager.selectedModule(), module);
        QCOMPARE(selected.count(), 1);
        // A later module joins the list but does not take over the selection.
        deliverDeviceAdded(manager, 6, kind);
        QCOMPARE(manager.selectedModule(), module);
        QCOMPARE(selected.count(), 1);
    }

    void ignoresMessagesOfOtherSizesAndStates()
    {
        ModuleManager manager(noCatalogue());
        QSignalSpy ready(&manager, &ModuleManager::consoleReady);
        // Two of these four states must raise consoleReady and the other two must not. The count
        // alone does not say which.
        for (int state : {console::RunNone, console::RunStart, console::RunPause, console::RunResume})
            deliverState(manager, state);
        QCOMPARE(ready.count(), 2);

        // The record itself is good and would create a module. Each of the three calls spoils one
        // thing: the size is a byte short, the message is another one, or the pointer is null.
        console::DeviceAddedRecord record;
        record.kind = 4;
        record.id = 1;
        manager.onMessage(console::MsgDeviceAdded, sizeof(record) - 1, &record);
        manager.onMessage(console::MsgReply, sizeof(record), &record);
        manager.onMessage(console::MsgDeviceAdded, sizeof(record), nullptr);
        QVERIFY(manager.moduleList().empty());
    }

    void portListsAreSortedAfterNone_data()
    {
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QStringList>("expected");
        // The order goes by number, 3, 10, 201. Sorted as text, COM10 and COM201 would come before
        // COM3.
        QTest::newRow("COM3 before COM201")
            << QStringList{"COM201", "COM3", "COM10"} << QStringList{"<None>", "COM3", "COM10", "COM201"};
        // "com2" lands between COM1 and COM3 but keeps its small letters, since the console has to
        // get the name back as it gave it.
        QTest::newRow("names kept, case ignored")
            << QStringList{"COM3", "com2", "COM10", "COM201", "COM1"}
            << QStringList{"<None>", "COM1", "com2", "COM3", "COM10", "COM201"};
        // "COM010" counts as 10 and so follows 9. "COM9A" comes right after "COM9", and "COMX",
        // which has no number, goes last.
        QTest::newRow("leading zeros, longer names")
            << QStringList{"COM010", "COM9", "COM9A", "COMX"} << QStringList{"<None>", "COM9", "COM9A", "COM010", "COMX"};
        QTest::newRow("no ports") << QStringList{} << QStringList{"<None>"};
    }

    void portListsAreSortedAfterNone()
    {
        QFETCH(QStringList, console);
        QFETCH(QStringList, expected);
        ModuleManager manager(noCatalogue());
        deliverDeviceAdded(manager, 0, 4);
        deliverDeviceAdded(manager, 1, 3);
        // The payload of this message is the bare 32-bit id. Both modules are registered before
        // the ports arrive, so each gets the list straight away.
        for (std::uint32_t id : {0u, 1u})
            manager.onMessage(console::MsgModuleRegistered, sizeof(id), &id);
        deliverPorts(manager, console);
        QCOMPARE(manager.portNames(), expected);
        // portList holds only what the console reported, so it has no "<None>" and is one shorter
        // than portNames.
        QCOMPARE(int(manager.portList().size()), console.size());
        for (const auto& module : manager.moduleList())
            QCOMPARE(module->portList(), expected);

        // A module registered later gets the list through message 3.
        deliverDeviceAdded(manager, 7, 4);
        const ModuleBasePtr late = manager.moduleList().back();
        // The manager already has a list at this point, yet the new module stays without one until
        // the message with its own id comes. Id 8 belongs to no module and changes nothing.
        QVERIFY(late->portList().isEmpty());
        std::uint32_t other = 8;
        manager.onMessage(console::MsgModuleRegistered, sizeof(other), &other);
        QVERIFY(late->portList().isEmpty());
        std::uint32_t registered = 7;
        manager.onMessage(console::MsgModuleRegistered, sizeof(registered), &registered);
        QCOMPARE(late->portList(), expected);
    }

    // The client connects a module's requests when it registers the module
    // (message 3). A port list that comes before that waits for it: acted on
    // earlier, the open of the saved port would reach no console device and
    // the module would wait for its port for good.
    void aPortListReachesAModuleOnlyOnceItIsRegistered()
    {
        ModuleManager manager(noCatalogue());
        RequestLog log(manager);
        pt::ptree project;
        // add_child returns a reference to the copy inside the project, so the port put into
        // `saved` below becomes part of what loadSection reads.
        pt::ptree& saved = project.add_child("modules.module", savedModule("4", "0"));
        saved.put("settings.port", "COM5");
        QVERIFY(manager.loadSection(project));
        QCOMPARE(log.requests.size(), std::size_t(1));
        // Handing the cookie back restores the settings, so from here on the module wants COM5. It
        // is not registered yet.
        deliverDeviceAdded(manager, 0, 4, log.requests[0].record->cookie);
        QCOMPARE(manager.moduleList().size(), std::size_t(1));
        const ModuleBasePtr module = manager.moduleList()[0];

        deliverPorts(manager, {"COM5"});
        QVERIFY(module->portList().isEmpty());
        // Unknown shows that the module has not begun to open its port.
        QCOMPARE(module->portState(), EPortStatus::Unknown);

        QStringList opened; // the opens the module asks of the console
        // Connected just before the registration message, in the place of the client, so an open
        // sent any earlier would go unseen here as well.
        connect(module.get(), &ClientDevice::setProperty, this,
                [&](tdi::UInt16, tdi::UInt32 property, tdi::UInt32, void* value) {
                    // The type behind `value` depends on the property, so the property has to be
                    // checked before the cast. The module uses the same signal for its other
                    // requests.
                    if (property == console::PropOpenPort)
                        opened << QString::fromStdString(static_cast<console::PortConfiguration*>(value)->portName);
                });
        std::uint32_t registered = 0;
        manager.onMessage(console::MsgModuleRegistered, sizeof(registered), &registered);
        // The list that came too early was kept by the manager and is passed on now. COM5 is in
        // it, so the saved port is opened at once.
        QCOMPARE(module->portList(), (QStringList{"<None>", "COM5"}));
        QCOMPARE(opened, QStringList{"COM5"});

        // Registered, it gets every new list at once.
        deliverPorts(manager, {"COM6", "COM5"});
        // The new list is sorted again, and COM5 was present before and after, so the module does
        // not open it a second time.
        QCOMPARE(module->portList(), (QStringList{"<None>", "COM5", "COM6"}));
        QCOMPARE(opened, QStringList{"COM5"});
    }

    void removingTheSelectedModuleClearsTheSelectionFirst()
    {
        ModuleManager manager(noCatalogue());
        deliverDeviceAdded(manager, 0, 4);
        deliverDeviceAdded(manager, 1, 3);
        const ModuleBasePtr first = manager.moduleList()[0];
        const ModuleBasePtr second = manager.moduleList()[1];
        QCOMPARE(manager.selectedModule(), first);

        QStringList events;
        // Both signals write into one list, which makes their relative order visible. Two separate
        // spies would give only counts. A cleared selection arrives as a null pointer, hence the
        // check before deviceID is read.
        connect(&manager, &ModuleManager::moduleSelected, this, [&](ModuleBasePtr m) {
            events << (m ? QStringLiteral("selected %1").arg(m->deviceID) : QStringLiteral("selected none"));
        });
        connect(&manager, &ModuleManager::moduleRemoved, this,
                [&](ModuleBasePtr m) { events << QStringLiteral("removed %1").arg(m->deviceID); });

        manager.SelectModule(first); // already selected: nothing
        manager.RemoveModule(first);
        // The selection is cleared first, so a receiver of moduleRemoved no longer finds the
        // removed module selected. It does not move on to the remaining module.
        QCOMPARE(events, (QStringList{"selected none", "removed 0"}));
        QVERIFY(!manager.selectedModule());
        QCOMPARE(manager.moduleList(), std::vector<ModuleBasePtr>{second});

        events.clear();
        manager.RemoveModule(first); // no longer there
        manager.SelectModule(second);
        // The selection is cleared here too, although no other module is left in the list.
        manager.RemoveModule(second);
        QCOMPARE(events, (QStringList{"selected 1", "selected none", "removed 1"}));

        // Remove all: unselected modules go without a selection notice.
        events.clear();
        // The list is empty, so device 2 becomes the selected module by itself. The second clear
        // drops that notice.
        deliverDeviceAdded(manager, 2, 4);
        deliverDeviceAdded(manager, 3, 4);
        events.clear();
        // Selecting the second module makes removeAll meet both cases: device 2 goes first and
        // silently, then device 3 goes with the selection cleared just before it.
        manager.SelectModule(manager.moduleList()[1]);
        manager.removeAll();
        QCOMPARE(events, (QStringList{"selected 3", "removed 2", "selected none", "removed 3"}));
        QVERIFY(manager.moduleList().empty());
    }

    // Each row describes the second entry of a section whose first entry is good. An empty string
    // means that the element is missing.
    void loadingRejectsBadSections_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::newRow("type missing") << "" << "0";
        QTest::newRow("id missing") << "4" << "";
        QTest::newRow("type not numeric") << "kmx" << "0";
        QTest::newRow("id not numeric") << "4" << "zero";
    }

    void loadingRejectsBadSections()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        ModuleManager manager(noCatalogue());
        RequestLog log(manager);
        pt::ptree project;
        // A project without the section is an error and throws. A section that is there but empty
        // only makes loadSection return false, as loadingAsksOncePerSavedModule shows.
        QVERIFY_EXCEPTION_THROWN(manager.loadSection(project), pt::ptree_bad_path); // no "modules"

        project.add_child("modules.module", savedModule("4", "0"));
        project.get_child("modules").add_child("module", savedModule(type.toStdString(), id.toStdString()));
        // ptree_error is the base of both the missing-path and the bad-data exception, so this
        // line serves the rows with a missing element and those with text in place of a number.
        QVERIFY_EXCEPTION_THROWN(manager.loadSection(project), pt::ptree_error);
        // The whole section is checked first: not even the good entry is asked for.
        QVERIFY(log.requests.empty());
        QString reason;
        // checkSection makes the same refusal without throwing and puts it into words. It counts
        // modules from 1, so the bad entry is module 2.
        QVERIFY(!ModuleManager::checkSection(project, &reason));
        QVERIFY2(reason.startsWith(QStringLiteral("Saved module 2 has no ")) || reason.contains(QStringLiteral("of saved module 2 is not a number")),
                 qPrintable(reason));
    }

    void checkSectionSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("no modules") << QByteArray("<project/>") << "The project has no modules section.";
        QTest::newRow("empty modules") << QByteArray("<project><modules/></project>") << "";
        QTest::newRow("type text")
            << QByteArray("<project><modules><module><type>kmx</type><id>0</id></module></modules></project>")
            << "The type \"kmx\" of saved module 1 is not a number.";
        QTest::newRow("no id") << QByteArray("<project><modules><module><type>4</type></module></modules></project>")
                               << "Saved module 1 has no id.";
        // Such an entry is well formed, so the section passes. loadSection skips the entry later
        // and reports it by name, as savedModulesThatCannotBeRestoredAreKept shows.
        QTest::newRow("unknown type and a large id are not refusals")
            << QByteArray("<project><modules><module><type>9</type><id>70000</id></module></modules></project>") << "";
    }

    void checkSectionSaysWhy()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, reason);
        pt::ptree tree;
        ProjectFile::fromXml(xml.toStdString(), tree);
        QString why;
        // checkSection expects the node above "modules", which in a project file is the "project"
        // element. On acceptance the reason stays empty.
        QCOMPARE(ModuleManager::checkSection(tree.get_child("project"), &why), reason.isEmpty());
        QCOMPARE(why, reason);
    }

    // A saved module of a type this version does not know, or with an id the
    // console refuses, is reported, never asked for, and written back in its
    // place; restored modules keep their saved id whatever device the
    // console gave them.
    void savedModulesThatCannotBeRestoredAreKept()
    {
        ModuleManager manager(noCatalogue());
        RequestLog log(manager);
        pt::ptree project;
        // A reference into the project, kept so that the entries as read can be compared with what
        // is written later.
        pt::ptree& section = project.add_child("modules", pt::ptree());
        section.add_child("module", savedModule("4", "0"));
        pt::ptree future = savedModule("9", "1");
        // A setting that only the unknown type would understand. It has to survive a load and a
        // save unchanged.
        future.put("settings.lens", "wide");
        // add_child stores a copy, so `future` stays available for the comparisons below.
        section.add_child("module", future);
        // The id does not fit into the 16 bits of a device id. Cut down to them it would become
        // 70000 - 65536 = 4464, another module's id, so it has to be refused before that.
        section.add_child("module", savedModule("4", "70000"));
        section.add_child("module", savedModule("3", "2"));

        QStringList notRestored;
        QVERIFY(manager.loadSection(project, &notRestored));
        // The numbers are places in the section, counted from 1 over all entries. The two
        // restorable modules are places 1 and 4 and are not mentioned.
        QCOMPARE(notRestored,
                 (QStringList{"Saved module 2 (type 9, id 1): this version knows no module type 9.",
                              "Saved module 3 (type 4, id 70000): its id 70000 is not a module id (the highest is 65534)."}));
        // Only places 1 and 4 were asked for, with their saved ids 0 and 2.
        QCOMPARE(log.requests.size(), std::size_t(2));
        QCOMPARE(log.requests[0].record->id, 0);
        QCOMPARE(log.requests[1].record->id, 2);

        // Before the console answers, a save writes the section as read.
        const auto entries = [&manager] {
            // Each call saves into a new tree, so nothing from an earlier save mixes in. get_child
            // throws if there is no "modules" node, so this also checks that the section is
            // written when it has no entries.
            pt::ptree saved;
            manager.saveSection(saved);
            std::vector<pt::ptree> list;
            for (const auto& child : saved.get_child("modules"))
                list.push_back(child.second);
            return list;
        };
        std::vector<pt::ptree> written = entries();
        QCOMPARE(written.size(), std::size_t(4));
        auto it = section.begin();
        // Comparing two trees covers their values, their children and the order of the children,
        // so no setting may be lost or moved.
        for (std::size_t i = 0; i < 4; ++i, ++it)
            QVERIFY2(written[i] == it->second, qPrintable(QStringLiteral("entry %1").arg(i + 1)));

        // The console hands out other ids (its earlier devices still exist).
        deliverDeviceAdded(manager, 5, 4, log.requests[0].record->cookie);
        // The cookies tie the answers to places 1 and 4, since the ids 5 and 6 match neither saved
        // entry.
        deliverDeviceAdded(manager, 6, 3, log.requests[1].record->cookie);
        QCOMPARE(manager.moduleList().size(), std::size_t(2));
        // Changed after the restore, so the save below shows whether place 1 is written from the
        // living module or from the old entry.
        manager.moduleList()[0]->settings->baudrate = 57600;
        written = entries();
        QCOMPARE(written.size(), std::size_t(4));
        QCOMPARE(written[0].get<int>("type"), 4);
        // The setting comes from the living module, but the id is still the saved 0 and not device
        // 5.
        QCOMPARE(written[0].get<int>("id"), 0);
        QCOMPARE(written[0].get<int>("settings.baudrate"), 57600);
        // The entries that could not be restored stay at places 2 and 3, between the restored
        // ones.
        QVERIFY(written[1] == future);
        QVERIFY(written[2] == savedModule("4", "70000"));
        QCOMPARE(written[3].get<int>("type"), 3);
        QCOMPARE(written[3].get<int>("id"), 2);

        // A module added later goes last with its own id; a removed one is gone.
        deliverDeviceAdded(manager, 7, 4);
        // This is device 6, restored from place 4. Its entry goes and the new device 7 is added,
        // so there are still 4 entries, with the new one in the last place.
        manager.RemoveModule(manager.moduleList()[1]);
        written = entries();
        QCOMPARE(written.size(), std::size_t(4));
        QVERIFY(written[1] == future);
        QCOMPARE(written[3].get<int>("id"), 7);

        // Removing everything (a new project) forgets the saved entries.
        manager.removeAll();
        // The two entries that were never restored must go as well, or they would turn up in the
        // next project saved.
        QVERIFY(entries().empty());
    }

    void loadingAsksOncePerSavedModule()
    {
        // Two catalogue entries share type 4; a saved type no entry has is skipped.
        ModuleManager manager(writeCatalogue("<modules><module><name>372-KMX</name><type>4</type></module>"
                                             "<module><name>372-WQN2</name><type>4</type></module></modules>"));
        RequestLog log(manager);
        pt::ptree project;
        project.add_child("modules.module", savedModule("4", "3"));
        // The manager can build type 3 modules, but this catalogue does not list the type, so the
        // entry is skipped.
        project.get_child("modules").add_child("module", savedModule("3", "4"));
        // One request is enough for true. False means that nothing was asked for, so no answer
        // from the console is to be expected.
        QVERIFY(manager.loadSection(project));
        // The search through the catalogue has to stop at the first match. Otherwise the two type
        // 4 entries would create two modules from one saved entry.
        QCOMPARE(log.requests.size(), std::size_t(1));
        QCOMPARE(log.requests[0].record->id, 3);

        pt::ptree onlyUnknown;
        onlyUnknown.add_child("modules.module", savedModule("3", "0"));
        QVERIFY(!manager.loadSection(onlyUnknown));
        pt::ptree empty;
        // Creates a "modules" node without children. The section exists, so there is no exception,
        // but nothing is asked for.
        empty.put("modules", "");
        QVERIFY(!manager.loadSection(empty));
    }

    // Runs a whole round with a real console thread: add two modules, change their settings, save,
    // reset the console and load again. The second reload uses edited ids to show that they are
    // taken from the section.
    void savesAndLoadsModulesThroughTheConsole()
    {
        // Held by a shared pointer because the client is given the manager as well.
        const auto manager = std::make_shared<ModuleManager>(noCatalogue());
        gui::ConsoleThread thread;
        thread.start();
        auto client = std::make_unique<gui::Client>(&thread, manager);
        QSignalSpy ready(manager.get(), &ModuleManager::consoleReady);
        client->startConsole();
        // The QTRY macros keep the event loop running while they wait, which the messages from the
        // console thread need in order to arrive. Modules are added only after the console has
        // reported that it is ready.
        QTRY_COMPARE(ready.count(), 1);

        manager->AddModule(descriptorOfType(*manager, 4));
        manager->AddModule(descriptorOfType(*manager, 3));
        QTRY_COMPARE(manager->moduleList().size(), std::size_t(2));
        {
            // The extra scope ends these two references early, so that they do not keep the old
            // modules alive when reloadWith removes them.
            const auto kmx = manager->moduleList()[0];
            const auto pbu = manager->moduleList()[1];
            QCOMPARE(kmx->modelName(), QStringLiteral("372-KMX"));
            QCOMPARE(pbu->modelName(), QStringLiteral("386-PBU"));
            kmx->settings->baudrate = 57600;
            kmx->settings->setSetting(QStringLiteral("motherboard_video2"), QStringLiteral("North gate"));
            pbu->settings->baudrate = 9600;
            pbu->settings->setSetting(QStringLiteral("remote_motherboard_video1"), QStringLiteral("Far side"));
        }
        // Both answers have come, so no request may be left waiting.
        QTRY_COMPARE(manager->pendingRequestCount(), std::size_t(0));
        const tdi::UInt16 kmxId = manager->moduleList()[0]->deviceID;
        const tdi::UInt16 pbuId = manager->moduleList()[1]->deviceID;
        // The console chose these ids, so the test asks only that they differ and keeps them for
        // the comparison after the reload.
        QVERIFY(kmxId != pbuId);

        pt::ptree project;
        manager->saveSection(project);
        QCOMPARE(project.get_child("modules").count("module"), std::size_t(2));
        // The entries are written in the order of the module list, so the 372-KMX one comes first.
        auto entry = project.get_child("modules").begin();
        QCOMPARE(entry->second.get<int>("type"), 4);
        QCOMPARE(entry->second.get<int>("id"), int(kmxId));
        QCOMPARE(entry->second.get<int>("settings.baudrate"), 57600);
        ++entry;
        QCOMPARE(entry->second.get<int>("type"), 3);
        QCOMPARE(entry->second.get<int>("id"), int(pbuId));

        // A fresh console (Reset drops its devices), then the saved section back.
        auto reloadWith = [&](const pt::ptree& section) {
            // The order matters. The old modules go first, then the spy is emptied so that only
            // the new readiness counts. Loading waits for that readiness, as devices asked for
            // before the reset could be dropped by it.
            manager->removeAll();
            ready.clear();
            QVERIFY(QMetaObject::invokeMethod(client.get(), "onNewProject", Qt::QueuedConnection));
            QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000); // state 0 once the reset is done
            QVERIFY(manager->loadSection(section));
            QTRY_COMPARE(manager->moduleList().size(), std::size_t(2));
        };
        reloadWith(project);
        // A failed check inside the lambda leaves only the lambda. Without this test the lines
        // below would index a module list that may be empty.
        if (QTest::currentTestFailed())
            return;
        {
            const auto kmx = manager->moduleList()[0];
            const auto pbu = manager->moduleList()[1];
            // The console was reset in between, so it has no older devices that hold these ids,
            // and each module gets its saved one again.
            QCOMPARE(kmx->deviceID, kmxId);
            QCOMPARE(pbu->deviceID, pbuId);
            QCOMPARE(kmx->modelName(), QStringLiteral("372-KMX"));
            QCOMPARE(pbu->modelName(), QStringLiteral("386-PBU"));
            QCOMPARE(kmx->settings->baudrate, 57600);
            QCOMPARE(kmx->settings->getSetting(QStringLiteral("motherboard_video2")), QStringLiteral("North gate"));
            QCOMPARE(pbu->settings->baudrate, 9600);
            QCOMPARE(pbu->settings->getSetting(QStringLiteral("remote_motherboard_video1")), QStringLiteral("Far side"));
            // removeAll cleared the selection, so the first module to come back is selected, as on
            // a fresh start.
            QCOMPARE(manager->selectedModule(), kmx);
        }
        QTRY_COMPARE(manager->pendingRequestCount(), std::size_t(0));

        // The ids come from the file: other saved ids come back as saved.
        auto e = project.get_child("modules").begin();
        // put overwrites the id in place and leaves the settings alone. The iterator then moves on
        // to the second entry, which gets 9.
        e->second.put("id", 5);
        (++e)->second.put("id", 9);
        reloadWith(project);
        if (QTest::currentTestFailed())
            return;
        // A console that numbered its devices itself would hardly give 5 and 9, so these ids must
        // have come from the requests.
        QCOMPARE(manager->moduleList()[0]->deviceID, tdi::UInt16(5));
        QCOMPARE(manager->moduleList()[1]->deviceID, tdi::UInt16(9));

        // The console is stopped while its thread still runs, then the thread is ended and waited
        // for. The client, which was given the thread's address, is destroyed after that and
        // before the thread object itself.
        client->stopConsole();
        thread.quit();
        QVERIFY(thread.wait(5000));
        client.reset();
    }
};

QTEST_MAIN(ModuleManagerTest)
#include "modulemanager_test.moc"
