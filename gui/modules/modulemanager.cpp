/*
 * Keeps the module list in step with the console through messages: a request goes out by
 * setProperty, and the module object is made only when an answer reaches onMessage. A saved module
 * takes the same way, with its settings node held in pending_ and the node's address sent as the
 * cookie that finds it again. A module enters modules_ with the answer and registered_ once the
 * client has registered it, from when it is given port lists. Beside these, saved_ remembers the
 * loaded section, so that a save can repeat its order, its ids and the entries that were not
 * restored.
 */
#include "modulemanager.h"

#include "module372kmx.h"
#include "module386pbu.h"
#include "modulecatalogue.h"
#include "modulebase.h"
#include "modulesettings.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cstdint>

namespace pt = boost::property_tree;

namespace {

// Natural order: runs of digits compare by their value (COM3 before COM201),
// the rest without regard to case; names equal that way keep a fixed order.
bool naturallyBefore(const QString& a, const QString& b)
{
    // Each name has its own cursor because equal numbers can differ in length: after "007" and "7"
    // the two positions are two apart.
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int endA = i;
            int endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // By value: without leading zeros, the longer number is the larger.
            const QStringRef digitsA = a.midRef(i, endA - i);
            const QStringRef digitsB = b.midRef(j, endB - j);
            int zerosA = 0;
            int zerosB = 0;
            // Stopping one short of the end keeps the last digit, so "000" is reduced to "0" and
            // not to nothing.
            while (zerosA < digitsA.size() - 1 && digitsA.at(zerosA) == QLatin1Char('0'))
                ++zerosA;
            while (zerosB < digitsB.size() - 1 && digitsB.at(zerosB) == QLatin1Char('0'))
                ++zerosB;
            const QStringRef valueA = digitsA.mid(zerosA);
            const QStringRef valueB = digitsB.mid(zerosB);
            if (valueA.size() != valueB.size())
                return valueA.size() < valueB.size();
            // At equal length, text order is numeric order, so "12" comes before "15" without a
            // conversion that long digit runs could overflow.
            if (const int order = valueA.compare(valueB))
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with less left goes first: "COM" before
    // "COM1".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Reached by names such as "com1" and "COM01", which differ only in case or leading zeros. The
    // plain comparison gives std::sort a strict order in which only identical names are
    // equivalent.
    return a < b;
}

std::shared_ptr<ModuleManager>& instanceSlot()
{
    // A function-local static is constructed on first use, so the slot does not depend on the
    // order in which other static objects are initialised.
    static std::shared_ptr<ModuleManager> manager;
    return manager;
}

// The highest device id the console gives out (0xFFFF is its state device).
constexpr int HighestDeviceId = 0xFFFE;

// A parsed file may carry layout text in elements that have children; a
// module entry keeps values only at its leaves.
void dropLayoutText(pt::ptree& node)
{
    if (node.empty())
        return;
    // Only nodes with children get here; a leaf has returned above, because its text is its value.
    // Indentation around "type" and "id" goes, the "4" inside "type" stays.
    node.data().clear();
    for (auto& child : node)
        dropLayoutText(child.second);
}

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

} // namespace

// The port list starts with the no-port entry alone, so a module registered before the first port
// message still receives a usable list.
ModuleManager::ModuleManager(const QString& catalogueDirectory, QObject* parent)
    : ClientDevice(console::StateDeviceId, parent), descriptors_(ModuleCatalogue::read(catalogueDirectory)),
      ports_{QString::fromLatin1(NoPortName)}
{
}

ModuleManager::~ModuleManager() = default;

std::shared_ptr<ModuleManager> ModuleManager::createInstance(const QString& catalogueDirectory)
{
    // The new manager is complete before the slot changes, so instance() still answers the earlier
    // one while the constructor runs. The earlier one lives on for as long as someone else holds
    // it.
    instanceSlot() = std::make_shared<ModuleManager>(catalogueDirectory);
    return instanceSlot();
}

std::shared_ptr<ModuleManager> ModuleManager::instance()
{
    return instanceSlot();
}

std::vector<ModuleDescriptorPtr> ModuleManager::descriptors()
{
    const auto manager = instance();
    return manager ? manager->descriptorList() : std::vector<ModuleDescriptorPtr>();
}

std::vector<ModuleBasePtr> ModuleManager::modules()
{
    const auto manager = instance();
    return manager ? manager->moduleList() : std::vector<ModuleBasePtr>();
}

bool ModuleManager::loadModules(const pt::ptree& node, QStringList* notRestored)
{
    // The local pointer keeps the manager alive for the whole call, even if createInstance
    // replaces it meanwhile.
    const auto manager = instance();
    return manager && manager->loadSection(node, notRestored);
}

void ModuleManager::saveModules(pt::ptree& node)
{
    if (const auto manager = instance())
        manager->saveSection(node);
}

void ModuleManager::removeAllModules()
{
    if (const auto manager = instance())
        manager->removeAll();
}

std::size_t ModuleManager::pendingRequestCount() const
{
    return pending_.size();
}

ModuleDescriptorPtr ModuleManager::firstDescriptorOfType(int type) const
{
    // The first match wins when entries share a type. This also holds for AddModule with a later
    // entry: only the type goes to the console, and the answer is turned into a descriptor here.
    const auto it = std::find_if(descriptors_.begin(), descriptors_.end(),
                                 [type](const ModuleDescriptorPtr& d) { return d && d->type == type; });
    return it == descriptors_.end() ? nullptr : *it;
}

void ModuleManager::requestDevice(int id, int kind, std::unique_ptr<pt::ptree> savedNode)
{
    // The record is filled in place inside a std::list because the console is given its address.
    // List elements do not move when others are added or removed; those of a vector could.
    pending_.emplace_back();
    PendingRequest& request = pending_.back();
    request.record.id = id;
    request.record.kind = kind;
    // Moving the unique_ptr on the next line does not move the node, so the cookie stays equal to
    // savedNode.get() until the answer comes.
    request.record.cookie = savedNode.get();
    request.savedNode = std::move(savedNode);
    emit setProperty(deviceID, console::PropAddDevice, sizeof(console::AddDeviceRequest), &request.record);
}

std::unique_ptr<pt::ptree> ModuleManager::takeRequest(const console::DeviceAddedRecord& record)
{
    // The console hands the cookie back unchanged; requests without a
    // saved node are answered in the order they were sent.
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&record](const PendingRequest& request) {
        // The cookie is compared as an address and not followed. Requests without one are told
        // apart by kind alone, so an answer of kind 4 passes over a waiting request of kind 3.
        return record.cookie ? request.record.cookie == record.cookie
                             : (!request.record.cookie && request.record.kind == record.kind);
    });
    if (it == pending_.end()) {
        if (record.cookie)
            qDebug() << "ModuleManager::onMessage() - device added for an unknown request; its saved node is ignored";
        // The caller still makes a module for such a device, but without saved settings.
        return nullptr;
    }
    std::unique_ptr<pt::ptree> node = std::move(it->savedNode);
    // splice relinks the list element without copying it, so a record the console may still be
    // reading keeps its address.
    answered_.splice(answered_.end(), pending_, it);
    // A size of 1 means the list was empty before, so one clearing call is queued and answers that
    // join before it runs are released with it. With this as its context, the call is dropped if
    // the manager is destroyed first.
    if (answered_.size() == 1)
        QMetaObject::invokeMethod(this, [this] { answered_.clear(); }, Qt::QueuedConnection);
    return node;
}

void ModuleManager::AddModule(std::shared_ptr<ModuleDescriptor> moduleDescriptor)
{
    if (!moduleDescriptor)
        return;
    // There is no saved node and hence no cookie, so the answer is matched by kind.
    requestDevice(-1, moduleDescriptor->type, nullptr);
}

void ModuleManager::SelectModule(ModuleBasePtr modulePtr)
{
    if (modulePtr == selectedModule_)
        return;
    // Set before the signal, so that a slot calling selectedModule() sees the new choice. A null
    // pointer clears the selection.
    selectedModule_ = modulePtr;
    emit moduleSelected(modulePtr);
}

void ModuleManager::RemoveModule(ModuleBasePtr modulePtr)
{
    // Ignoring modules that are not in the list lets removeAll work through a copy, some of whose
    // members a slot may already have removed.
    if (!modulePtr || std::find(modules_.begin(), modules_.end(), modulePtr) == modules_.end())
        return;
    if (modulePtr == selectedModule_)
        SelectModule(ModuleBasePtr());
    // Looked up again: a slot of moduleSelected may have changed the list.
    const auto it = std::find(modules_.begin(), modules_.end(), modulePtr);
    if (it != modules_.end())
        modules_.erase(it);
    // The set holds bare addresses. A leftover one could match a later module allocated at the
    // same place, which would then get port lists before its registration.
    registered_.erase(modulePtr.get());
    // The module stops, and its console device goes with its port, so the
    // port is free for the next module at once.
    modulePtr->release();
    // The value is a member, so its address stays valid after this function returns. The parameter
    // holds a reference of its own, which keeps the module alive for the slots of moduleRemoved
    // although the list has let go of it.
    emit setProperty(modulePtr->deviceID, console::PropRemoveDevice, sizeof(removeRequest_), &removeRequest_);
    emit moduleRemoved(modulePtr);
}

void ModuleManager::removeAll()
{
    saved_.clear();
    const auto copy = modules_;
    for (const auto& module : copy)
        RemoveModule(module);
}

void ModuleManager::onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value)
{
    // Each branch below also compares size with its record type before the cast, so a message of
    // another size is dropped and not misread.
    if (!value)
        return;
    switch (msgType) {
    case console::MsgState:
        if (size == sizeof(console::StateRecord)) {
            const int state = static_cast<const console::StateRecord*>(value)->state;
            if (state == console::RunNone || state == console::RunStart)
                emit consoleReady();
        }
        break;
    case console::MsgDeviceAdded:
        if (size == sizeof(console::DeviceAddedRecord))
            onDeviceAdded(*static_cast<const console::DeviceAddedRecord*>(value));
        break;
    case console::MsgModuleRegistered:
        if (size == sizeof(std::uint32_t)) {
            // The low 16 bits are the device id: 0x00010005 finds device 5.
            const tdi::UInt16 id = static_cast<tdi::UInt16>(*static_cast<const std::uint32_t*>(value) & 0xFFFF);
            const auto it = std::find_if(modules_.begin(), modules_.end(),
                                         [id](const ModuleBasePtr& m) { return m->deviceID == id; });
            if (it != modules_.end()) {
                // A copy of the pointer, so the module stays valid even if modules_ changes during
                // setPorts.
                const ModuleBasePtr module = *it;
                registered_.insert(module.get());
                module->setPorts(ports_);
            }
        }
        break;
    case console::MsgPortList:
        if (size == sizeof(console::PortListRecord))
            onPortList(*static_cast<const console::PortListRecord*>(value));
        break;
    default:
        break;
    }
}

void ModuleManager::onDeviceAdded(const console::DeviceAddedRecord& record)
{
    // Taken before the kind is looked at, so the request leaves pending_ even when no module can
    // be made from the answer.
    const std::unique_ptr<pt::ptree> savedNode = takeRequest(record);
    const auto id = static_cast<tdi::UInt16>(record.id & 0xFFFF);
    // The saved entry the request was made for, if it belongs to the
    // section loaded last.
    std::size_t entry = saved_.size();
    if (savedNode) {
        const auto it = std::find_if(saved_.begin(), saved_.end(),
                                     [&](const SavedEntry& e) { return e.cookie == savedNode.get(); });
        // Nothing is found if another load or removeAll replaced saved_ while the request was
        // pending. The module is still made with its settings, and a save then appends it under
        // its device id.
        if (it != saved_.end()) {
            it->cookie = nullptr; // answered: the node goes with this call
            entry = static_cast<std::size_t>(it - saved_.begin());
        }
    }

    ModuleBasePtr module;
    if (record.kind == Module386PBU::DeviceKind) {
        if (const auto descriptor = firstDescriptorOfType(Module386PBU::DeviceKind))
            module = std::make_shared<Module386PBU>(descriptor, id);
    } else if (record.kind == Module372KMX::DeviceKind) {
        if (const auto descriptor = firstDescriptorOfType(Module372KMX::DeviceKind))
            module = std::make_shared<Module372KMX>(descriptor, id);
    } else {
        qDebug() << "ModuleManager::onMessage() - unrecognised device type" << record.kind;
        return;
    }
    if (!module)
        return;

    // Settings go in before moduleAdded is emitted, so its slots see the module already
    // configured.
    if (savedNode) {
        const pt::ptree copy(*savedNode);
        module->loadSettings(copy);
    }
    // Every module keeps itself current; the view takes over the one it shows.
    module->setBackgroundRefresh(true);
    // entry started as saved_.size(), so this is false for a module without a saved entry.
    if (entry < saved_.size()) {
        saved_[entry].module = module;
        saved_[entry].restored = true;
    }
    modules_.push_back(module);
    emit moduleAdded(module);
    // Comes after moduleAdded, so listeners know the module before it is selected. Later modules
    // leave an existing selection alone.
    if (!selectedModule_)
        SelectModule(module);
}

void ModuleManager::onPortList(const console::PortListRecord& record)
{
    portList_ = record.ports;
    QStringList names;
    for (const auto& entry : portList_)
        names << QString::fromStdString(entry.name);
    std::sort(names.begin(), names.end(), naturallyBefore);
    // Added after the sort so that it stays first: COM10 and COM2 give the no-port entry, COM2,
    // COM10. portList_ keeps the console's own order.
    names.prepend(QString::fromLatin1(NoPortName));
    ports_ = names;

    // A module not registered yet gets the list with its registration.
    const auto copy = modules_;
    // Because of the copy, modules_ may change during setPorts. registered_ is consulted afresh
    // for each module, so one removed during the loop is passed over.
    for (const auto& module : copy)
        if (registered_.count(module.get()))
            module->setPorts(ports_);
}

void ModuleManager::writeModule(pt::ptree& section, const ModuleBasePtr& module, int id) const
{
    // add_child appends a further "module" each time; put_child would replace the one already
    // there.
    pt::ptree& entry = section.add_child("module", pt::ptree());
    // Without a descriptor the class decides: Module372KMX gives its own kind, anything else that
    // of Module386PBU.
    const int type = module->descriptor ? module->descriptor->type
                                        : (dynamic_cast<const Module372KMX*>(module.get()) ? Module372KMX::DeviceKind
                                                                                           : Module386PBU::DeviceKind);
    entry.put("type", type);
    entry.put("id", id);
    module->saveSettings(entry);
}

void ModuleManager::saveSection(pt::ptree& node) const
{
    pt::ptree& section = node.add_child("modules", pt::ptree());
    std::vector<ModuleBasePtr> written;
    // The first pass follows the loaded section, the second appends the rest. If A, B and C were
    // loaded, B could not be restored, A was removed and D added, the result is B, C, D.
    for (const auto& entry : saved_) {
        if (!entry.restored) {
            // Not restored, or not reported yet: as it was read.
            section.add_child("module", entry.node);
            continue;
        }
        const ModuleBasePtr module = entry.module.lock();
        // An expired pointer is not the only sign of removal: someone may still hold a removed
        // module, so the list is asked too.
        if (!module || std::find(modules_.begin(), modules_.end(), module) == modules_.end())
            continue; // removed since
        // The id comes from the saved entry, so it stays the same from save to save even if the
        // device now has another.
        writeModule(section, module, entry.node.get<int>("id"));
        written.push_back(module);
    }
    for (const auto& module : modules_) {
        // The id of a module without a saved entry is written as a signed 16-bit number: 5 stays
        // 5, 0xFFFE becomes -2.
        if (std::find(written.begin(), written.end(), module) == written.end())
            writeModule(section, module, static_cast<int>(static_cast<std::int16_t>(module->deviceID)));
    }
}

bool ModuleManager::checkSection(const pt::ptree& node, QString* reason)
{
    const auto section = node.get_child_optional("modules");
    if (!section) {
        setReason(reason, tr("The project has no modules section."));
        return false;
    }
    int index = 0;
    for (const auto& child : *section) {
        if (child.first != "module")
            continue;
        // Counts "module" children only, starting at 1, as loadSection does, so both number a
        // saved module alike in their messages.
        ++index;
        for (const char* key : {"type", "id"}) {
            // Read as text first, so that a missing value and one that is not a number get
            // different reasons.
            const auto text = child.second.get_optional<std::string>(key);
            if (!text) {
                setReason(reason, tr("Saved module %1 has no %2.").arg(index).arg(QLatin1String(key)));
                return false;
            }
            // These are the types loadSection reads, unsigned for "type" and int for "id", so a
            // section accepted here does not throw there. Change them together.
            const bool numeric = std::string(key) == "type" ? bool(child.second.get_optional<unsigned>(key))
                                                            : bool(child.second.get_optional<int>(key));
            if (!numeric) {
                // The two-argument arg fills both places in one pass, so a percent sign in the
                // saved text is not taken for a placeholder.
                setReason(reason, tr("The %2 \"%3\" of saved module %1 is not a number.")
                                      .arg(index)
                                      .arg(QLatin1String(key), QString::fromStdString(*text)));
                return false;
            }
        }
    }
    // A project may hold no modules at all.
    return true;
}

bool ModuleManager::loadSection(const pt::ptree& node, QStringList* notRestored)
{
    const pt::ptree& section = node.get_child("modules");
    // The whole section is checked before the console is asked for anything.
    for (const auto& child : section) {
        if (child.first != "module")
            continue;
        // Called only for the exception they may throw. Without this pass a bad third module would
        // surface after two requests had gone out.
        child.second.get<unsigned>("type");
        child.second.get<int>("id");
    }

    // Cleared only after the check, so a refused section leaves the earlier entries as they were.
    saved_.clear();
    bool requested = false;
    int index = 0;
    for (const auto& child : section) {
        if (child.first != "module")
            continue;
        ++index;
        const auto type = child.second.get<unsigned>("type");
        const auto id = child.second.get<int>("id");
        SavedEntry entry;
        // The node is copied twice: this one, freed of layout text, serves later saves, while the
        // request's copy goes to loadSettings.
        entry.node = child.second;
        dropLayoutText(entry.node);

        // One device per saved module, however many catalogue entries share its type.
        const auto descriptor = firstDescriptorOfType(static_cast<int>(type));
        // Stays empty for a module that can be restored. Type 7 fails the first test if the
        // catalogue lacks it and the second if the catalogue lists it; id 65535 fails the third.
        // Negative ids pass, as writeModule can produce them.
        QString why;
        if (!descriptor)
            why = tr("this version knows no module type %1").arg(type);
        else if (descriptor->type != Module372KMX::DeviceKind && descriptor->type != Module386PBU::DeviceKind)
            why = tr("this version cannot create modules of type %1").arg(type);
        else if (id > HighestDeviceId)
            why = tr("its id %1 is not a module id (the highest is %2)").arg(id).arg(HighestDeviceId);
        if (!why.isEmpty()) {
            qDebug() << "ModuleManager: saved module" << index << "not restored -" << why;
            if (notRestored)
                *notRestored << tr("Saved module %1 (type %2, id %3): %4.").arg(index).arg(type).arg(id).arg(why);
            // Kept without a cookie and with restored still false, which makes saveSection write
            // the node back in its place.
            saved_.push_back(std::move(entry));
            continue;
        }
        auto request = std::make_unique<pt::ptree>(child.second);
        entry.cookie = request.get();
        // The entry must be in saved_ with its cookie before the request goes out: the answer may
        // arrive inside requestDevice, and onDeviceAdded looks for it here.
        saved_.push_back(std::move(entry));
        requestDevice(id, descriptor->type, std::move(request));
        requested = true;
    }
    return requested;
}
