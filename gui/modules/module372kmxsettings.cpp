/*
 * Keeps four video slot names, moves them to and from a property tree and lets callers reach them
 * by text key. For a key, slotOf strips the prefix and videoSlot turns the trailing digits into an
 * index, which getSetting and setSetting apply to videoNames. The tree helpers and videoSlot are
 * static and hold no state, so another settings class can use them on its own vectors.
 */
#include "module372kmxsettings.h"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cctype>

namespace {

const std::string MotherboardPrefix = "motherboard_";

} // namespace

Module372KMXSettings::Module372KMXSettings() : videoNames(defaultVideoNames()) {}

std::vector<std::string> Module372KMXSettings::defaultVideoNames()
{
    std::vector<std::string> names;
    for (int slot = 1; slot <= SlotCount; ++slot)
        names.push_back("VIDEO #" + std::to_string(slot));
    return names;
}

// "video3" gives number 3 and slot 2; "video", "video0" and "video5" give -1.
int Module372KMXSettings::videoSlot(const std::string& rest)
{
    if (!boost::algorithm::starts_with(rest, "video"))
        return -1;
    std::size_t first = rest.size();
    // The cast matters because isdigit is undefined for negative char values.
    while (first > 0 && std::isdigit(static_cast<unsigned char>(rest[first - 1])))
        --first;
    // No digits, or a number too long to read, counts as 0: no slot.
    const std::string digits = rest.substr(first);
    int number = 0;
    // Nine digits reach at most 999999999, which fits a 32-bit int, so stoi cannot throw.
    if (!digits.empty() && digits.size() <= 9)
        number = std::stoi(digits);
    const int slot = number - 1;
    return slot >= 0 && slot < SlotCount ? slot : -1;
}

void Module372KMXSettings::loadVideoNames(const boost::property_tree::ptree& tree, std::vector<std::string>& names)
{
    // A missing or non-numeric count becomes 0, and the names stay as they were.
    const int count = tree.get_optional<int>("slot_count").value_or(0);
    if (count < 1)
        return;
    auto slots = tree.get_child_optional("slots");
    if (!slots)
        return;
    // The names are fixed at four; entries past them are ignored.
    const int last = std::min<int>(count, static_cast<int>(names.size()));
    // Keys are zero-based, so "0" holds the name of video1; an absent key leaves that name
    // unchanged.
    for (int index = 0; index < last; ++index)
        if (auto child = slots->get_child_optional(std::to_string(index)))
            names[index] = child->data();
}

void Module372KMXSettings::saveVideoNames(boost::property_tree::ptree& tree, const std::vector<std::string>& names)
{
    tree.put("slot_count", names.size());
    auto slots = tree.get_child_optional("slots");
    // Reuses an existing node, since add_child would append a second "slots" beside it.
    auto& node = slots ? *slots : tree.add_child("slots", boost::property_tree::ptree());
    for (std::size_t index = 0; index < names.size(); ++index)
        node.put(std::to_string(index), names[index]);
}

void Module372KMXSettings::load(const boost::property_tree::ptree& tree)
{
    ModuleSettings::load(tree);
    loadVideoNames(tree, videoNames);
}

void Module372KMXSettings::save(boost::property_tree::ptree& tree) const
{
    ModuleSettings::save(tree);
    saveVideoNames(tree, videoNames);
}

namespace {

int slotOf(const QString& name)
{
    std::string rest = name.toStdString();
    if (!boost::algorithm::starts_with(rest, MotherboardPrefix))
        return -1;
    boost::algorithm::erase_all(rest, MotherboardPrefix);
    return Module372KMXSettings::videoSlot(rest);
}

} // namespace

QString Module372KMXSettings::getSetting(const QString& name) const
{
    const int slot = slotOf(name);
    // An unknown key reads as a null QString, while setSetting ignores it.
    return slot < 0 ? QString() : QString::fromStdString(videoNames[slot]);
}

void Module372KMXSettings::setSetting(const QString& name, const QString& value)
{
    const int slot = slotOf(name);
    if (slot >= 0)
        videoNames[slot] = value.toStdString();
}
