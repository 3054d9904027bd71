#pragma once

// Settings of a 386-PBU module: the common port and baud rate plus, for the
// local and the remote side, the names of four video slots and of the
// serial and Ethernet channels of the cards. Names read by the pages:
// "<side>_motherboard_video<n>", "<side>_serial_<key>", "<side>_ethernet_<key>"
// with side "local" or "remote". A name with neither side prefix selects no
// side: it reads as "" and is ignored on writing.

#include "modulesettings.h"

#include <map>
#include <string>
#include <vector>

class Module386PBUSettings : public ModuleSettings {
public:
    enum Side { Local = 0, Remote = 1 };
    using NameMap = std::map<std::string, std::string>;

    Module386PBUSettings();

    void load(const boost::property_tree::ptree& tree) override;
    void save(boost::property_tree::ptree& tree) const override;
    QString getSetting(const QString& name) const override;
    void setSetting(const QString& name, const QString& value) override;

    // Indexed by Side.
    std::vector<std::string> videoNames[2];
    // "slot<s>card<c>_serial<n>" (s 1-2, c 1-4, n 1-4) -> "SERIAL #<n>" at creation.
    NameMap serialNames[2];
    // "slot<s>card<c>_ethernet<n>" -> "ETHERNET #<n>" at creation.
    NameMap ethernetNames[2];

private:
    // The stored name a setting name stands for, or none.
    const std::string* find(const std::string& name) const;
};
