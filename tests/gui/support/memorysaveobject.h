#pragma once

// A save object whose project is a plain property tree held in memory, as
// the main window's would be: it writes its content under "project",
// refuses a tree without "project", and records the names it was shown.

#include "iappsaveobject.h"

#include <QStringList>

#include <boost/property_tree/ptree.hpp>

class MemorySaveObject : public IAppSaveObject {
public:
    boost::property_tree::ptree content; // what lies under "project"
    QStringList names;                   // every name shown, in order
    int reads = 0;
    int clears = 0;
    bool refuseWrite = false;
    QString notes; // handed back by a successful read as what was not taken over


    bool writeProject(boost::property_tree::ptree& tree) override;
    bool readProject(const boost::property_tree::ptree& tree, QString* message = nullptr) override;
    void clearProject() override;
    void setProjectName(const QString& name) override;
};
