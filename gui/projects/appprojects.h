#pragma once

#include "iprojectdialogs.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class IAppSaveObject;

// The project manager: the current project file, opening, saving and new
// projects, the modification test, the save question and the recent list.
// The project's content is put into and taken out of the tree by the
// registered IAppSaveObject. When no file has been named, the current
// project is the default project "default.vdp" in the writable
// application data folder; it is never listed among the recent projects.
class AppProjects : public QObject {
    Q_OBJECT

public:
    static const QString OrganisationName; // "Tarn"
    static const QString ApplicationName;  // "Varen Diagnostics"
    static constexpr int MaxRecentFiles = 5;

    // folder: the start folder of the file dialogs when none is stored
    // (the application data folder).
    explicit AppProjects(const QString& folder, QObject* parent = nullptr);
    ~AppProjects() override;

    void registerSaveObject(IAppSaveObject* saveObject);
    // Replaces the real dialogs (tests answer them from a script).
    void setDialogs(std::shared_ptr<IProjectDialogs> dialogs);

    bool loadCurrentProject();
    bool isDefaultProject() const;
    bool saveIfModified(bool promptToSave);

    bool openProjectFile(const QString& fileName, bool promptToSave);
    bool readProjectFile(const QString& fileName);
    bool isProjectModified(const QString& fileName) const;
    bool saveProjectFile(const QString& fileName, bool promptToSave);
    IProjectDialogs::SaveAnswer askToSave(const QString& fileName);
    QString chooseSaveFile();
    QString dialogFolder() const;

    QString currentFile() const { return currentFile_; }
    QString defaultFile() const { return defaultFile_; }
    QString directory() const { return directory_; }
    QStringList recentFiles() const { return recentFiles_; }

signals:
    void recentProjectsChanged(QStringList projects);
    void newProject();

public slots:
    void onNewProject();
    void onOpenProject();
    void onLoadProject(QString filename);
    void startNewProject(bool saveProjectInUse = true);
    void onSave();
    void onSaveAs();

private:
    bool writeFile(const QString& fileName);
    void notifyProjectName(const QString& fileName);
    void updateRecentProjects();
    void removeRecent(const QString& fileName);
    bool isDefault(const QString& fileName) const;

    QString currentFile_;
    QString directory_;
    QString defaultDirectory_;
    QStringList recentFiles_;
    QString defaultFile_;
    IAppSaveObject* saveObject_ = nullptr;
    std::shared_ptr<IProjectDialogs> dialogs_;
};
