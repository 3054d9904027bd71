/*
 * Keeps track of which project file is current and moves its content between disk and the
 * registered save object. Opening first offers to save a modified project, then reads the file
 * into a tree and hands it over; saving collects a tree from the save object and writes it. The
 * settings lock taken in the constructor decides whether this instance may use the stored current
 * project and write the default one. The set of refused files and the lock together govern silent
 * saving, and the recent list is rebuilt after changes to either the current file or the refused
 * set.
 */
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

// These two names locate the settings and, through them, the lock file. Changing either one starts
// with fresh settings and no longer excludes instances using the old names.
const QString AppProjects::OrganisationName = QStringLiteral("Tarn");
const QString AppProjects::ApplicationName = QStringLiteral("Varen Diagnostics");

namespace {

const char* const SettingsGroup = "project";
const char* const CurrentFileKey = "current_file";
const char* const DirectoryKey = "directory";
const char* const RecentFilesKey = "recent_files";

// This folder follows the names set on QCoreApplication, not the two constants above.
QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A directory with the right name is turned down too.
bool isRegularFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && info.isFile();
}

// The "project" node exists from the start, so the save object finds it and the comparison in
// isProjectModified has a node to look up.
pt::ptree emptyProjectTree()
{
    pt::ptree tree;
    tree.add_child("project", pt::ptree());
    return tree;
}

// The form in which refused files are stored and looked up, so a relative and an absolute spelling
// match. Symbolic links are not resolved.
QString absolute(const QString& fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

} // namespace

// The lock sits beside the settings file with its last suffix replaced: "Varen Diagnostics.conf"
// gives "Varen Diagnostics.lock".
QString AppProjects::settingsLockFile()
{
    const QFileInfo settingsFile(QSettings(OrganisationName, ApplicationName).fileName());
    return settingsFile.absolutePath() + QLatin1Char('/') + settingsFile.completeBaseName() + QStringLiteral(".lock");
}

AppProjects::AppProjects(const QString& folder, QObject* parent)
    : QObject(parent), directory_(folder), defaultDirectory_(folder),
      defaultFile_(dataLocation() + QStringLiteral("/default.vdp")), dialogs_(std::make_shared<ProjectDialogs>())
{
    QDir().mkpath(dataLocation());

    // One instance a settings folder: the lock is held until destruction.
    // Only a holder that is no longer running leaves a stale lock.
    const QString lockFile = settingsLockFile();
    // The lock file cannot be created in a folder that does not exist, as on a first start, and
    // the lock would then seem to be held elsewhere.
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    settingsLock_ = std::make_unique<QLockFile>(lockFile);
    settingsLock_->setStaleLockTime(0);
    // A wait of 0 returns at once. Failing is not an error here: construction goes on and
    // ownsSettings() reports the result from then on.
    if (!settingsLock_->tryLock(0))
        qDebug() << "AppProjects: the settings are locked by another instance -" << lockFile;

    QSettings settings(OrganisationName, ApplicationName);
    settings.beginGroup(SettingsGroup);
    // Another instance's current project is not this one's.
    if (ownsSettings())
        currentFile_ = settings.value(CurrentFileKey, QString()).toString();
    // The dialog folder and the recent list are read even without the lock; such an instance just
    // does not store them again.
    directory_ = settings.value(DirectoryKey, folder).toString();
    recentFiles_ = settings.value(RecentFilesKey, QStringList()).toStringList();
    settings.endGroup();
    if (currentFile_.isEmpty())
        currentFile_ = defaultFile_;

    // Drops stored entries that have vanished since the last run. Nobody can be connected to the
    // signal yet, so the first list has to be fetched with recentFiles().
    updateRecentProjects();
}

AppProjects::~AppProjects()
{
    // Without the lock, writing would overwrite what the owning instance stores.
    if (!ownsSettings())
        return;
    // The lock is a member and is released after this body, so the settings are written and
    // flushed while it is still held.
    QSettings settings(OrganisationName, ApplicationName);
    settings.beginGroup(SettingsGroup);
    settings.setValue(CurrentFileKey, currentFile_);
    settings.setValue(DirectoryKey, directory_);
    settings.setValue(RecentFilesKey, recentFiles_);
    settings.endGroup();
}

// The object is not owned and must stay alive while projects are handled. Until one is registered,
// opening, reading and writing return false.
void AppProjects::registerSaveObject(IAppSaveObject* saveObject)
{
    saveObject_ = saveObject;
}

// Passing null brings the real dialogs back, so dialogs_ can be used without a check.
void AppProjects::setDialogs(std::shared_ptr<IProjectDialogs> dialogs)
{
    dialogs_ = dialogs ? std::move(dialogs) : std::make_shared<ProjectDialogs>();
}

bool AppProjects::isDefault(const QString& fileName) const
{
    if (fileName == defaultFile_)
        return true;
    // Catches another spelling of the same path. An empty name is excluded first, as it stands for
    // no file.
    return !fileName.isEmpty() && QFileInfo(fileName).absoluteFilePath() == QFileInfo(defaultFile_).absoluteFilePath();
}

bool AppProjects::isDefaultProject() const
{
    return isDefault(currentFile_);
}

bool AppProjects::ownsSettings() const
{
    return settingsLock_ && settingsLock_->isLocked();
}

// Register the save object before calling this, since every read fails without it.
bool AppProjects::loadCurrentProject()
{
    if (!ownsSettings())
        return openSeparateProject();
    // A copy is needed: readProjectFile takes a reference and may reset currentFile_ to the
    // default, which would change the name being tested below.
    const QString remembered = currentFile_;
    if (readProjectFile(remembered))
        return true;
    // The default project has already been tried, so there is nothing left to fall back to.
    if (isDefault(remembered))
        return false;
    // The remembered file is gone or refused: the session goes on in the
    // default project.
    currentFile_ = defaultFile_;
    return readProjectFile(defaultFile_);
}

bool AppProjects::openSeparateProject()
{
    // Only a project that was read or the Exit answer ends the loop; a cancelled file choice or a
    // refused file leads back to the question.
    for (;;) {
        const auto answer = dialogs_->askAnotherInstance(
            ApplicationName, tr("Another instance of %1 is already running with the same settings.").arg(ApplicationName),
            tr("That instance owns the current and the default project. Open a project of this instance's own, "
               "or exit?"));
        if (answer == IProjectDialogs::InstanceAnswer::Exit) {
            exitRequested_ = true;
            return false;
        }
        const QString fileName = dialogs_->chooseOpenFile(tr("Open Project File"), dialogFolder(),
                                                          tr("Varen Diagnostics Project Files (*.vdp)"));
        if (!fileName.isEmpty() && isRegularFile(fileName) && readProjectFile(fileName))
            return true;
    }
}

QString AppProjects::dialogFolder() const
{
    const QString data = dataLocation();
    // Keeps the dialogs from starting in the application data folder, where the default project
    // lives, by using the folder given to the constructor.
    if (!data.isEmpty() && directory_.contains(data))
        return defaultDirectory_;
    return directory_;
}

// Returns "" when the user cancels; callers must check that before making the result current.
QString AppProjects::chooseSaveFile()
{
    const QString folder = dialogFolder();
    QDir().mkpath(folder);
    QString fileName =
        dialogs_->chooseSaveFile(tr("Save Project File"), folder, tr("Varen Diagnostics Project Files (*.vdp)"));
    // A name typed without the suffix gets it, so the Open dialog shows the file.
    if (!fileName.isEmpty() && !fileName.endsWith(QLatin1String(".vdp"), Qt::CaseInsensitive))
        fileName += QLatin1String(".vdp");
    return fileName;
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

// Checks that the file exists before raising the save question, so the user is not asked to save
// for an open that cannot happen. A missing default project fails without a message; any other
// missing file is reported and leaves the recent list.
bool AppProjects::openProjectFile(const QString& fileName, bool promptToSave)
{
    if (!saveObject_)
        return false;
    const QString notFound = tr("Unable to load project. No file was found at: ") + fileName;
    if (isRegularFile(fileName)) {
        // A cancelled or failed save stops the opening and keeps the project in memory. Discard
        // counts as success and lets it go on.
        if (promptToSave && isProjectModified(currentFile_) && !saveProjectFile(currentFile_, true))
            return false;
        // The file may have disappeared while the question was open.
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
    // With no file to read, the default becomes the current project by name only; loading its
    // content is left to the caller.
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
    QString notRestored;
    bool ok = ProjectFile::read(fileName, tree, &reason);
    // Well-formed XML without a "project" node is refused before the save object sees it.
    if (ok && !tree.get_child_optional("project")) {
        reason = tr("The file holds no project.");
        ok = false;
    }
    if (ok) {
        try {
            // The reason has two meanings: after a failure it says why, after a success it lists
            // what could not be restored. It is moved to notRestored in the second case.
            ok = saveObject_->readProject(tree, &reason);
        } catch (const std::exception& e) {
            reason = QString::fromLocal8Bit(e.what());
            ok = false;
        }
        if (ok) {
            notRestored = reason;
            reason.clear();
        } else if (reason.isEmpty()) {
            reason = tr("The project's content was refused.");
        }
    }

    if (ok) {
        // The refused set is updated before updateRecentProjects() runs below, because that
        // filters the list by it.
        refused_.remove(absolute(fileName));
        if (!isDefault(fileName))
            currentFile_ = fileName;
    } else {
        qDebug() << "AppProjects: cannot load" << fileName << "-" << reason;
        // Never written by the program from now on, and never listed.
        refused_.insert(absolute(fileName));
        if (!isDefault(fileName))
            dialogs_->critical(tr("Load Failed"), tr("There was an error loading the project file:\n") + fileName,
                               reason);
        removeRecent(fileName);
    }
    notifyProjectName(currentFile_);
    updateRecentProjects();
    // Shown last, when the current file, the displayed name and the recent list are already
    // settled.
    if (!notRestored.isEmpty()) {
        qDebug() << "AppProjects: not everything of" << fileName << "was restored -" << notRestored;
        dialogs_->warning(tr("Modules Not Restored"),
                          tr("These saved modules of the project file %1 could not be restored:\n\n%2\n\n"
                             "They stay in the project file when it is saved.")
                              .arg(QDir::toNativeSeparators(fileName), notRestored));
    }
    return ok;
}

// Answers whether a save would change the file, by building the tree a save would write and
// comparing it with the one on disk. Doubtful cases count as modified, so that changes are not
// dropped unasked.
bool AppProjects::isProjectModified(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    // A project whose file does not exist yet has nothing on disk to match.
    if (!QFileInfo::exists(fileName))
        return true;
    // Another instance's default project says nothing about this one's.
    if (!ownsSettings() && isDefault(fileName))
        return true;
    if (!saveObject_)
        return false;
    try {
        pt::ptree current = emptyProjectTree();
        if (!saveObject_->writeProject(current))
            return true; // cannot be compared: the save says why
        // Compare the project as a save would store it.
        pt::ptree written;
        // Going through the text form gives both sides the same treatment; otherwise details lost
        // or normalised by XML would show up as changes.
        ProjectFile::fromXml(ProjectFile::toXml(current), written);
        // A file that cannot be read does not hold the project in memory.
        pt::ptree onDisk;
        if (!ProjectFile::read(fileName, onDisk))
            return true;
        const auto a = written.get_child_optional("project");
        const auto b = onDisk.get_child_optional("project");
        // Only the "project" nodes are compared, including the order of their children. If either
        // is missing, the project counts as modified.
        return !(a && b && *a == *b);
    } catch (const std::exception&) {
        // A project that does not survive its own text form is not "unchanged":
        // the save is attempted and reports why it cannot be written.
        return true;
    }
}

IProjectDialogs::SaveAnswer AppProjects::askToSave(const QString& fileName)
{
    // The default project's file was not named by the user, so the question leaves its name out.
    const QString informative = (fileName.isEmpty() || isDefault(fileName))
        ? tr("Do you want to save your changes?")
        : tr("Do you want to save your changes to \"%1\"?").arg(QFileInfo(fileName).fileName());
    return dialogs_->askToSave(tr("Save Project"), tr("The project has been modified."), informative);
}

// True means the caller may go on: the file was written or the user discarded the changes. False
// means a cancelled question, a cancelled file choice or a failed write.
bool AppProjects::saveProjectFile(const QString& fileName, bool promptToSave)
{
    if (!QFileInfo::exists(fileName))
        QDir().mkpath(dialogFolder());

    QString target = fileName;
    bool renamed = false;
    // A file that must not be written silently is asked about, and Save
    // then asks for a name.
    const bool silentAllowed = mayWriteSilently(fileName);
    if (!silentAllowed)
        promptToSave = true;
    if (promptToSave) {
        switch (askToSave(fileName)) {
        case IProjectDialogs::SaveAnswer::Discard:
            return true;
        case IProjectDialogs::SaveAnswer::Cancel:
            return false;
        case IProjectDialogs::SaveAnswer::Save:
            break;
        }
        // Saving the default project from the question turns it into a named one, while an
        // ordinary named file is written in place.
        if (isDefault(fileName) || !silentAllowed) {
            target = chooseSaveFile();
            if (target.isEmpty())
                return false;
            // The user named it: a file refused earlier may be replaced now.
            refused_.remove(absolute(target));
            // Callers pass currentFile_ itself as fileName, so this assignment can change fileName
            // too; use target from here on.
            currentFile_ = target;
            renamed = true;
        }
    }

    const bool written = writeFile(target);
    // Done after the write, because the recent list takes in the current file only if it exists.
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
    // Used when writeProject returns false; an exception replaces it with its own text.
    QString failure = tr("The project's content could not be put together.");
    try {
        ok = saveObject_->writeProject(tree);
    } catch (const std::exception& e) {
        qDebug() << "AppProjects: the project could not be written -" << e.what();
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!ok) {
        // Recorded whether or not a message is shown, since saveBeforeClose reads it afterwards.
        saveFailure_ = failure;
        saveFailureFile_ = fileName;
        if (!quietSaveFailures_)
            dialogs_->critical(tr("Save Failed"), tr("Unable to save the project file:\n") + fileName, failure);
        return false;
    }

    QString reason;
    if (!ProjectFile::write(fileName, tree, &reason)) {
        qDebug() << "AppProjects: cannot save" << fileName << "-" << reason;
        // An empty text would look like a cancelled save to saveBeforeClose, so a general one
        // stands in.
        saveFailure_ = reason.isEmpty() ? tr("The file could not be written.") : reason;
        saveFailureFile_ = fileName;
        if (!quietSaveFailures_)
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

bool AppProjects::saveBeforeClose(bool promptToSave)
{
    // The user declined to open a project in this instance, so the close goes ahead without a
    // question.
    if (exitRequested_)
        return true;
    // A failure left from an earlier save would make a cancelled question look like a failed
    // write.
    saveFailure_.clear();
    saveFailureFile_.clear();
    // Holds back writeFile's own message, so that a failure leads to one question instead of a
    // message followed by a question.
    quietSaveFailures_ = true;
    const bool saved = saveIfModified(promptToSave);
    quietSaveFailures_ = false;
    // If the user cancels, saved is false and the failure text is empty, so the window stays open.
    // If the disk is full, saved is false with a text, and the question below decides.
    if (saved || saveFailure_.isEmpty())
        return saved; // saved, nothing to save, or the user cancelled
    // The save failed (a full disk, a file size limit, a folder that cannot
    // be written): close without saving, or stay and try something else.
    return dialogs_->confirmDiscard(tr("Save Failed"), tr("Unable to save the project file:\n") + saveFailureFile_,
                                    tr("Close without saving? The changes will be lost."), saveFailure_);
}

bool AppProjects::isRefused(const QString& fileName) const
{
    return !fileName.isEmpty() && refused_.contains(absolute(fileName));
}

// A refused file gives false, as does the default project without the lock; a named file that was
// not refused gives true in either instance.
bool AppProjects::mayWriteSilently(const QString& fileName) const
{
    if (isRefused(fileName))
        return false;
    // The default project belongs to the instance that holds the settings.
    return ownsSettings() || !isDefault(fileName);
}

void AppProjects::onSave()
{
    if (!isDefaultProject()) {
        saveProjectFile(currentFile_, false);
        return;
    }
    // The default project has no name of the user's own, so Save asks for one.
    onSaveAs();
}

void AppProjects::onSaveAs()
{
    const QString fileName = chooseSaveFile();
    if (fileName.isEmpty())
        return;
    // The user named it: a file refused earlier may be replaced now.
    refused_.remove(absolute(fileName));
    currentFile_ = fileName;
    // Normally writes without asking. Without the lock, choosing the default project's file still
    // brings up the save question.
    saveProjectFile(currentFile_, false);
    // Follows the save so that a newly created file exists and can be listed.
    updateRecentProjects();
    notifyProjectName(currentFile_);
}

void AppProjects::onNewProject()
{
    startNewProject(true);
}

void AppProjects::startNewProject(bool saveProjectInUse)
{
    // A cancelled or failed save keeps the current project. With saveProjectInUse false the
    // changes are dropped without a question.
    if (saveProjectInUse && isProjectModified(currentFile_) && !saveProjectFile(currentFile_, true))
        return;
    currentFile_ = defaultFile_;
    if (saveObject_)
        saveObject_->clearProject();
    notifyProjectName(QString());
    // Emitted last, so receivers find the content cleared and the default project current.
    emit newProject();
}

// An empty name tells the save object that the project has no file of the user's own; otherwise it
// gets the file name without its folder.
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
    // Matches the exact text only. Another spelling of a missing or refused file is filtered out
    // by updateRecentProjects().
    recentFiles_.removeAll(fileName);
}

// Rebuilds the list with the current project first: with x.vdp current and the list y.vdp, x.vdp,
// the result is x.vdp, y.vdp. Entries skipped here are gone for good, because the result replaces
// the stored list.
void AppProjects::updateRecentProjects()
{
    QStringList list;
    if (!isDefault(currentFile_) && QFileInfo::exists(currentFile_) && !isRefused(currentFile_))
        list << QFileInfo(currentFile_).absoluteFilePath();
    for (const QString& entry : qAsConst(recentFiles_)) {
        if (list.size() >= MaxRecentFiles)
            break;
        if (!QFileInfo::exists(entry) || isDefault(entry) || isRefused(entry))
            continue;
        const QString absolute = QFileInfo(entry).absoluteFilePath();
        // Stored entries may repeat the current file or one another once made absolute; the first
        // position wins.
        if (!list.contains(absolute, Qt::CaseSensitive))
            list << absolute;
    }
    recentFiles_ = list;
    emit recentProjectsChanged(recentFiles_);
}
