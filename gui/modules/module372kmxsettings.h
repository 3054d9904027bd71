#pragma once

// Settings of a 372-KMX module: the common port and baud rate plus the
// user's names of the four video slots, read and written by the pages as
// "motherboard_video<n>" (n 1 to 4).

#include "modulesettings.h"

#include <string>
#include <vector>

class Module372KMXSettings : public ModuleSettings {
public:
    static constexpr int SlotCount = 4;

    Module372KMXSettings();

    void load(const boost::property_tree::ptree& tree) override;
    void save(boost::property_tree::ptree& tree) const override;
    QString getSetting(const QString& name) const override;
    void setSetting(const QString& name, const QString& value) override;

    // "VIDEO #1" to "VIDEO #4" at creation; always four entries.
    std::vector<std::string> videoNames;

    // Shared with the 386-PBU settings: the zero-based slot of a name such
    // as "video3" (the digits at its end), or -1 when there is no such slot.
    static int videoSlot(const std::string& rest);
    // The four default names.
    static std::vector<std::string> defaultVideoNames();
    // "slot_count" and "slots" of a node, into and out of four names. A
    // slot_count above four reads only the four names; extra entries are ignored.
    static void loadVideoNames(const boost::property_tree::ptree& tree, std::vector<std::string>& names);
    static void saveVideoNames(boost::property_tree::ptree& tree, const std::vector<std::string>& names);
};
