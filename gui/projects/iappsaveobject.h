#pragma once

#include <QString>

#include <boost/property_tree/ptree.hpp>

// What the project manager needs from the owner of the project's content:
// put it into a tree, take it out of one, empty it, and show its name.
class IAppSaveObject {
public:
    virtual ~IAppSaveObject() = default;

    // Put the project into tree's child "project", which the caller has
    // already created. True on success.
    virtual bool writeProject(boost::property_tree::ptree& tree) = 0;
    // Replace the project in memory with tree's child "project". False when
    // the child is missing or any part of it is refused: then nothing in
    // memory has changed and *message (when given) says why. On success
    // *message lists what the project holds that could not be taken over,
    // one line each, and is empty when all of it was.
    virtual bool readProject(const boost::property_tree::ptree& tree, QString* message = nullptr) = 0;
    // No modules, settings at their defaults, and an empty name shown.
    virtual void clearProject() = 0;
    // Show name; empty means the default project.
    virtual void setProjectName(const QString& name) = 0;
};
