#pragma once

// The settings every module has: its serial port and baud rate, the name
// the user gave it and the board pages it shows. Model
// classes derive from it to add their own named settings; each settings
// object lives in the module's "settings" node of a project.

#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <string>

// The no-port entry: first in every port list handed to modules, and the
// port of a module that has none chosen.
inline const char* const NoPortName = "<None>";

class ModuleSettings {
public:
    ModuleSettings() = default;
    virtual ~ModuleSettings();

    // Reads "port", "baudrate", "name" and "board" where present; a missing
    // key, or a "baudrate" that is not an integer, leaves the current value.
    virtual void load(const boost::property_tree::ptree& tree);
    // Writes "port" and "baudrate", replacing existing keys, then "name" and
    // "board" when they are set (a project without them reads as before).
    virtual void save(boost::property_tree::ptree& tree) const;
    // A named setting as text; the common settings have no named ones.
    virtual QString getSetting(const QString& name) const;
    // Stores a named setting given as text; unknown names are ignored.
    virtual void setSetting(const QString& name, const QString& value);

    std::string port = NoPortName;
    int baudrate = 115200;
    // The user's name for the module; "" shows its type.
    std::string name;
    // The main page of the board the module's pages last showed
    // (a "qrc:" address); "" until a board was chosen.
    std::string board;
};
