/*
 * Copies the shared module settings between the object's fields and a property tree, and gives
 * named settings an empty default that derived classes override.
 */
#include "modulesettings.h"

ModuleSettings::~ModuleSettings() = default;

void ModuleSettings::load(const boost::property_tree::ptree& tree)
{
    if (auto value = tree.get_optional<std::string>("port"))
        port = *value;
    if (auto value = tree.get_optional<int>("baudrate"))
        baudrate = *value;
    if (auto value = tree.get_optional<std::string>("name"))
        name = *value;
    if (auto value = tree.get_optional<std::string>("board"))
        board = *value;
}

void ModuleSettings::save(boost::property_tree::ptree& tree) const
{
    tree.put("port", port);
    tree.put("baudrate", baudrate);
    // An unset name writes no key, so loading that tree into a fresh object leaves the "" it
    // starts with.
    if (!name.empty())
        tree.put("name", name);
    if (!board.empty())
        tree.put("board", board);
}

QString ModuleSettings::getSetting(const QString&) const { return QString(); }

void ModuleSettings::setSetting(const QString&, const QString&) {}
