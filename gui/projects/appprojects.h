#pragma once

#include "iprojectdialogs.h"

#include <QLockFile>
#include <QObject>
#include <QSet>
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
//
// A file that is refused when it is read is never written by the program
// (unless the user names it again in the save dialog): it drops out of the
// recent list and never stays the current project; a save that would
// write it asks instead. The settings folder is locked for as long as the
// project manager lives: a second instance on the same settings asks its
// user to open a project of its own or to exit, and it never writes the
// settings or the default project.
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

    // Reads the current project. When that is a named file that cannot be
    // read, the default project is read instead and becomes current. When
    // another instance holds the settings, asks what to do instead (see
    // exitRequested). True when a project was read.
    bool loadCurrentProject();
    bool isDefaultProject() const;
    bool saveIfModified(bool promptToSave);
    // The close sequence's save: saveIfModified, and when the save failed,
    // the question whether to close without saving. True: the window may
    // close (saved, nothing to save, or the changes discarded).
    bool saveBeforeClose(bool promptToSave);

    // False when another instance of the program holds the settings lock.
    bool ownsSettings() const;
    // True once the user chose to exit instead of opening a project of
    // this instance's own; nothing is saved then.
    bool exitRequested() const { return exitRequested_; }
    // The lock file that guards the settings folder.
    static QString settingsLockFile();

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
    bool openSeparateProject();
    bool mayWriteSilently(const QString& fileName) const;
    bool isRefused(const QString& fileName) const;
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
    std::unique_ptr<QLockFile> settingsLock_;
    QSet<QString> refused_; // absolute paths of files refused in this run
    bool exitRequested_ = false;
    // The close sequence collects a failed write here instead of a message.
    bool quietSaveFailures_ = false;
    QString saveFailure_;
    QString saveFailureFile_;
};
