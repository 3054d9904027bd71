#pragma once

#include <QObject>

#include <boost/property_tree/ptree.hpp>

// The settings of a project as a whole: today whether the pages may play
// their alert sounds. Stored under "project_settings" in the project file.
class ProjectSettings : public QObject {
    Q_OBJECT

public:
    ProjectSettings();

    bool soundEnabled() const { return soundEnabled_; }
    void setSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

    // Replaces "project_settings" under the project node. Answers true.
    bool write(boost::property_tree::ptree& project) const;
    // Takes "project_settings" / "sound" when present and readable; keeps
    // the current value otherwise. Answers true.
    bool read(const boost::property_tree::ptree& project);

signals:
    void soundEnabledUpdate(bool enabled);

public slots:
    void reset();

private:
    bool soundEnabled_ = true;
};
