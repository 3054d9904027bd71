/*
 * Carries the project's sound switch to and from the property tree; a missing value leaves the
 * current one standing.
 */
#include "projectsettings.h"

namespace pt = boost::property_tree;

ProjectSettings::ProjectSettings() : QObject(nullptr) {}

void ProjectSettings::reset()
{
    soundEnabled_ = true;
}

bool ProjectSettings::write(pt::ptree& project) const
{
    pt::ptree& settings = project.put_child("project_settings", pt::ptree());
    settings.put("sound", soundEnabled_);
    return true;
}

bool ProjectSettings::read(const pt::ptree& project)
{
    if (const auto settings = project.get_child_optional("project_settings")) {
        // Text that is no bool gives an empty optional, not an exception.
        if (const auto sound = settings->get_optional<bool>("sound"))
            soundEnabled_ = *sound;
    }
    return true;
}
