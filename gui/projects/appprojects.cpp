#include "appprojects.h"

#include "iappsaveobject.h"
#include "projectdialogs.h"
#include "projectfile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <exception>

namespace pt = boost::property_tree;

const QString AppProjects::OrganisationName = QStringLiteral("Tarn");
const QString AppProjects::ApplicationName = QStringLiteral("Varen Diagnostics");

namespace {

const char* const SettingsGroup = "project";
const char* const CurrentFileKey = "current_file";
const char* const DirectoryKey = "directory";
const char* const RecentFilesKey = "recent_files";

QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool isRegularFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && info.isFile();
}

pt::ptree emptyProjectTree()
{
    pt::ptree tree;
    tree.add_child("project", pt::ptree());
    return tree;
}

} // namespace

AppProjects::AppProjects(const QString& folder, QObject* parent)
    : QObject(parent), directory_(folder), defaultDirectory_(folder),
      defaultFile_(dataLocation() + QStringLiteral("/default.vdp")), dialogs_(std::make_shared<ProjectDialogs>())
{
    QDir().mkpath(dataLocation());

    QSettings settings(OrganisationName, ApplicationName);
    settings.beginGroup(SettingsGroup);
    currentFile_ = settings.value(CurrentFileKey, QString()).toString();
    directory_ = settings.value(DirectoryKey, folder).toString();
    recentFiles_ = settings.value(RecentFilesKey, QStringList()).toStringList();
    settings.endGroup();
    if (currentFile_.isEmpty())
        currentFile_ = defaultFile_;

    updateRecentProjects();
}

AppProjects::~AppProjects()
{
    QSettings settings(OrganisationName, ApplicationName);
    settings.beginGroup(SettingsGroup);
    settings.setValue(CurrentFileKey, currentFile_);
    settings.setValue(DirectoryKey, directory_);
    settings.setValue(RecentFilesKey, recentFiles_);
    settings.endGroup();
}

void AppProjects::registerSaveObject(IAppSaveObject* saveObject)
{
    saveObject_ = saveObject;
}

void AppProjects::setDialogs(std::shared_ptr<IProjectDialogs> dialogs)
{
    dialogs_ = dialogs ? std::move(dialogs) : std::make_shared<ProjectDialogs>();
}

bool AppProjects::isDefault(const QString& fileName) const
{
    if (fileName == defaultFile_)
        return true;
    return !fileName.isEmpty() && QFileInfo(fileName).absoluteFilePath() == QFileInfo(defaultFile_).absoluteFilePath();
}

bool AppProjects::isDefaultProject() const
{
    return isDefault(currentFile_);
}

bool AppProjects::loadCurrentProject()
{
    return readProjectFile(currentFile_);
}

QString AppProjects::dialogFolder() const
{
    const QString data = dataLocation();
    if (!data.isEmpty() && directory_.contains(data))
        return defaultDirectory_;
    return directory_;
}

QString AppProjects::chooseSaveFile()
{
    const QString folder = dialogFolder();
    QDir().mkpath(folder);
    return dialogs_->chooseSaveFile(tr("Save Project File"), folder, tr("Varen Diagnostics Project Files (*.vdp)"));
}

void AppProjects::onOpenProject()
{
    const QString fileName = dialogs_->chooseOpenFile(tr("Open Project File"), dialogFolder(),
                                                      tr("Varen Diagnostics Project Files (*.vdp)"));
    if (!fileName.isEmpty())
        openProjectFile(fileName, true);
}

void AppProjects::onLoadProject(QString filename)
{
    openProjectFile(filename, true);
}

bool AppProjects::openProjectFile(const QString& fileName, bool promptToSave)
{
    if (!saveObject_)
        return false;
    const QString notFound = tr("Unable to load project. No file was found at: ") + fileName;
    if (isRegularFile(fileName)) {
        if (promptToSave && isProjectModified(currentFile_) && !saveProjectFile(currentFile_, true))
            return false;
        if (isRegularFile(fileName))
            return readProjectFile(fileName);
        dialogs_->critical(tr("Load Failed"), notFound);
        return false;
    }
    if (isDefault(fileName))
        return false;
    dialogs_->critical(tr("Load Failed"), notFound);
    removeRecent(fileName);
    updateRecentProjects();
    return false;
}

bool AppProjects::readProjectFile(const QString& fileName)
{
    if (!saveObject_)
        return false;
    if (fileName.isEmpty() || !isRegularFile(fileName)) {
        currentFile_ = defaultFile_;
        notifyProjectName(currentFile_);
        updateRecentProjects();
        return false;
    }

    // The project in memory is handed over only once the whole file has
    // been read and parsed, so a malformed file changes nothing.
    pt::ptree tree;
    QString reason;
    bool ok = ProjectFile::read(fileName, tree, &reason);
    if (ok && !tree.get_child_optional("project")) {
        reason = tr("The file holds no project.");
        ok = false;
    }
    if (ok) {
        try {
            ok = saveObject_->readProject(tree);
        } catch (const std::exception& e) {
            reason = QString::fromLocal8Bit(e.what());
            ok = false;
        }
        if (!ok && reason.isEmpty())
            reason = tr("The project's content was refused.");
    }

    if (ok) {
        if (!isDefault(fileName))
            currentFile_ = fileName;
    } else {
        qDebug() << "AppProjects: cannot load" << fileName << "-" << reason;
        if (!isDefault(fileName))
            dialogs_->critical(tr("Load Failed"), tr("There was an error loading the project file:\n") + fileName,
                               reason);
        removeRecent(fileName);
    }
    notifyProjectName(currentFile_);
    updateRecentProjects();
    return ok;
}

bool AppProjects::isProjectModified(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    if (!QFileInfo::exists(fileName))
        return true;
    if (!saveObject_)
        return false;
    try {
        pt::ptree current = emptyProjectTree();
        if (!saveObject_->writeProject(current))
            return true; // cannot be compared: the save says why
        // Compare the project as a save would store it.
        pt::ptree written;
        ProjectFile::fromXml(ProjectFile::toXml(current), written);
        pt::ptree onDisk;
        if (!ProjectFile::read(fileName, onDisk))
            return false;
        const auto a = written.get_child_optional("project");
        const auto b = onDisk.get_child_optional("project");
        return !(a && b && *a == *b);
    } catch (const std::exception&) {
        // A project that does not survive its own text form is not "unchanged":
        // the save is attempted and reports why it cannot be written.
        return true;
    }
}

IProjectDialogs::SaveAnswer AppProjects::askToSave(const QString& fileName)
{
    const QString informative = (fileName.isEmpty() || isDefault(fileName))
        ? tr("Do you want to save your changes?")
        : tr("Do you want to save your changes to \"%1\"?").arg(QFileInfo(fileName).fileName());
    return dialogs_->askToSave(tr("Save Project"), tr("The project has been modified."), informative);
}

bool AppProjects::saveProjectFile(const QString& fileName, bool promptToSave)
{
    if (!QFileInfo::exists(fileName))
        QDir().mkpath(dialogFolder());

    QString target = fileName;
    bool renamed = false;
    if (promptToSave) {
        switch (askToSave(fileName)) {
        case IProjectDialogs::SaveAnswer::Discard:
            return true;
        case IProjectDialogs::SaveAnswer::Cancel:
            return false;
        case IProjectDialogs::SaveAnswer::Save:
            break;
        }
        if (isDefault(fileName)) {
            target = chooseSaveFile();
            if (target.isEmpty())
                return false;
            currentFile_ = target;
            renamed = true;
        }
    }

    const bool written = writeFile(target);
    if (renamed) {
        notifyProjectName(currentFile_);
        updateRecentProjects();
    }
    return written;
}

bool AppProjects::writeFile(const QString& fileName)
{
    if (!saveObject_)
        return false;
    pt::ptree tree = emptyProjectTree();
    bool ok = false;
    QString failure = tr("The project's content could not be put together.");
    try {
        ok = saveObject_->writeProject(tree);
    } catch (const std::exception& e) {
        qDebug() << "AppProjects: the project could not be written -" << e.what();
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!ok) {
        dialogs_->critical(tr("Save Failed"), tr("Unable to save the project file:\n") + fileName, failure);
        return false;
    }

    QString reason;
    if (!ProjectFile::write(fileName, tree, &reason)) {
        qDebug() << "AppProjects: cannot save" << fileName << "-" << reason;
        dialogs_->critical(tr("Save Failed"), tr("Unable to save the project file:\n") + fileName, reason);
        return false;
    }
    return true;
}

bool AppProjects::saveIfModified(bool promptToSave)
{
    if (isProjectModified(currentFile_))
        return saveProjectFile(currentFile_, promptToSave);
    return true;
}

void AppProjects::onSave()
{
    if (!isDefaultProject()) {
        saveProjectFile(currentFile_, false);
        return;
    }
    onSaveAs();
}

void AppProjects::onSaveAs()
{
    const QString fileName = chooseSaveFile();
    if (fileName.isEmpty())
        return;
    currentFile_ = fileName;
    saveProjectFile(currentFile_, false);
    updateRecentProjects();
    notifyProjectName(currentFile_);
}

void AppProjects::onNewProject()
{
    startNewProject(true);
}

void AppProjects::startNewProject(bool saveProjectInUse)
{
    if (saveProjectInUse && isProjectModified(currentFile_) && !saveProjectFile(currentFile_, true))
        return;
    currentFile_ = defaultFile_;
    if (saveObject_)
        saveObject_->clearProject();
    notifyProjectName(QString());
    emit newProject();
}

void AppProjects::notifyProjectName(const QString& fileName)
{
    if (!saveObject_)
        return;
    if (fileName.isEmpty() || isDefault(fileName))
        saveObject_->setProjectName(QString());
    else
        saveObject_->setProjectName(QFileInfo(fileName).fileName());
}

void AppProjects::removeRecent(const QString& fileName)
{
    recentFiles_.removeAll(fileName);
}

void AppProjects::updateRecentProjects()
{
    QStringList list;
    if (!isDefault(currentFile_) && QFileInfo::exists(currentFile_))
        list << QFileInfo(currentFile_).absoluteFilePath();
    for (const QString& entry : qAsConst(recentFiles_)) {
        if (list.size() >= MaxRecentFiles)
            break;
        if (!QFileInfo::exists(entry) || isDefault(entry))
            continue;
        const QString absolute = QFileInfo(entry).absoluteFilePath();
        if (!list.contains(absolute, Qt::CaseSensitive))
            list << absolute;
    }
    recentFiles_ = list;
    emit recentProjectsChanged(recentFiles_);
}
