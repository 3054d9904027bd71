/*
 * Keeps video, serial and ethernet names for a local and a remote side, and loads and saves each
 * side as its own subtree. The video names are a vector handled by the static helpers of
 * Module372KMXSettings, while the other two are maps keyed by text. Reads and writes by key both
 * go through find, which peels off the side, then the group, and returns a pointer to the stored
 * name or null.
 */
#include "module386pbusettings.h"

#include "module372kmxsettings.h"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>

namespace {

using boost::algorithm::erase_all;
using boost::algorithm::starts_with;
using boost::property_tree::ptree;

// Indexed by Local and Remote, so the order must match those values; the strings are also the node
// names in saved trees.
const char* const SideNames[2] = {"local", "remote"};

// Builds 2 x 4 x 4 = 32 entries; for channel "serial", "slot1card2_serial3" maps to "SERIAL #3".
// Slot and card appear only in the key, so labels repeat.
Module386PBUSettings::NameMap makeNames(const std::string& channel, const std::string& label)
{
    Module386PBUSettings::NameMap names;
    for (int slot = 1; slot <= 2; ++slot)
        for (int card = 1; card <= 4; ++card)
            for (int n = 1; n <= 4; ++n)
                names["slot" + std::to_string(slot) + "card" + std::to_string(card) + "_" + channel +
                      std::to_string(n)] = label + std::to_string(n);
    return names;
}

// Merges into the existing map: stored keys overwrite or extend it, and names absent from the tree
// keep their values.
void loadNames(const ptree& side, const char* group, Module386PBUSettings::NameMap& names)
{
    if (auto node = side.get_child_optional(group))
        for (const auto& entry : *node)
            names[entry.first] = entry.second.data();
}

void saveNames(ptree& side, const char* group, const Module386PBUSettings::NameMap& names)
{
    auto& node = side.add_child(group, ptree());
    // push_back, not put: a key read from a file is never taken for a path.
    for (const auto& entry : names)
        node.push_back(ptree::value_type(entry.first, ptree(entry.second)));
}

} // namespace

Module386PBUSettings::Module386PBUSettings()
{
    for (int side = Local; side <= Remote; ++side) {
        videoNames[side] = Module372KMXSettings::defaultVideoNames();
        serialNames[side] = makeNames("serial", "SERIAL #");
        ethernetNames[side] = makeNames("ethernet", "ETHERNET #");
    }
}

void Module386PBUSettings::load(const ptree& tree)
{
    ModuleSettings::load(tree);
    for (int side = Local; side <= Remote; ++side) {
        auto node = tree.get_child_optional(SideNames[side]);
        // A side missing from the tree keeps its current names.
        if (!node)
            continue;
        Module372KMXSettings::loadVideoNames(*node, videoNames[side]);
        loadNames(*node, "serial", serialNames[side]);
        loadNames(*node, "ethernet", ethernetNames[side]);
    }
}

void Module386PBUSettings::save(ptree& tree) const
{
    ModuleSettings::save(tree);
    for (int side = Local; side <= Remote; ++side) {
        // add_child always appends, so the tree passed in must not already hold a node for this
        // side.
        auto& node = tree.add_child(SideNames[side], ptree());
        Module372KMXSettings::saveVideoNames(node, videoNames[side]);
        saveNames(node, "serial", serialNames[side]);
        saveNames(node, "ethernet", ethernetNames[side]);
    }
}

// "remote_serial_slot1card2_serial3" selects Remote, then the serial map, and looks up
// "slot1card2_serial3". The pointer refers to this object's own storage, so it lasts only as long
// as that entry.
const std::string* Module386PBUSettings::find(const std::string& name) const
{
    std::string rest = name;
    int side;
    if (starts_with(rest, "local_")) {
        side = Local;
        erase_all(rest, "local_");
    } else if (starts_with(rest, "remote_")) {
        side = Remote;
        erase_all(rest, "remote_");
    } else {
        return nullptr; // no side: never reaches either side's names
    }

    const NameMap* names = nullptr;
    if (starts_with(rest, "motherboard_")) {
        erase_all(rest, "motherboard_");
        // Video names are found by position, not by key: "local_motherboard_video2" ends at index
        // 1 of the local vector.
        const int slot = Module372KMXSettings::videoSlot(rest);
        return slot < 0 ? nullptr : &videoNames[side][slot];
    } else if (starts_with(rest, "serial_")) {
        // erase_all removes every occurrence, but the default keys survive because they contain
        // "serial" followed by a digit, not an underscore.
        erase_all(rest, "serial_");
        names = &serialNames[side];
    } else if (starts_with(rest, "ethernet_")) {
        erase_all(rest, "ethernet_");
        names = &ethernetNames[side];
    } else {
        return nullptr;
    }
    // Uses find because operator[] would insert missing keys and cannot be called on a const map.
    auto entry = names->find(rest);
    return entry == names->end() ? nullptr : &entry->second;
}

QString Module386PBUSettings::getSetting(const QString& name) const
{
    const std::string* value = find(name.toStdString());
    return value ? QString::fromStdString(*value) : QString();
}

// Casting away const is valid here because this method is non-const and the string found belongs
// to this object.
void Module386PBUSettings::setSetting(const QString& name, const QString& value)
{
    // Only existing entries change; an unknown key is not added.
    if (const std::string* entry = find(name.toStdString()))
        *const_cast<std::string*>(entry) = value.toStdString();
}
