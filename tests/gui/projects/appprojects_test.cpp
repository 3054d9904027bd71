// The project manager against real files in the private home: first run,
// loading good and bad files, the recent list, the save question, the
// written layout and saves that cannot write.

#include "appprojects.h"
#include "memorysaveobject.h"
#include "projectfile.h"
#include "scriptedprojectdialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace pt = boost::property_tree;

using Answer = IProjectDialogs::SaveAnswer;
// Lets the enum travel in a QVariant, which the Answer columns of the data tables and QFETCH need.
// The macro has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(IProjectDialogs::SaveAnswer)

namespace {

// A file that cannot be opened reads as empty, so a comparison with known text also fails when the
// file is missing. An empty result alone does not tell the two cases apart.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Creates the folder first, so a test can write below the data folder that init() has just
// removed. The checks return from this helper only: a failure is recorded against the test, but
// the caller goes on to its next line.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
}

// A project with one module, as a save object would write it.
pt::ptree sampleContent(int type = 4, const std::string& port = "<None>")
{
    // Type and port are the two values the tests vary to tell one project from another, for
    // example type 4 for the old state of a file and type 3 for the changed one. The rest stays
    // the same, so two calls with equal arguments compare equal.
    pt::ptree content;
    pt::ptree& module = content.add_child("modules.module", pt::ptree());
    module.put("type", type);
    module.put("id", 0);
    module.put("settings.port", port);
    content.put("project_settings.sound", true);
    return content;
}

// content as a file stores it: written and parsed back.
pt::ptree stored(const pt::ptree& content)
{
    // Sending the expected content through the same writer and parser gives it the form a read
    // file has. A comparison with a tree from ProjectFile::read() then shows differences in
    // content only, not in how the tree was built.
    pt::ptree tree;
    tree.add_child("project", content);
    pt::ptree parsed;
    ProjectFile::fromXml(ProjectFile::toXml(tree), parsed);
    return parsed.get_child("project");
}

void writeProjectFile(const QString& path, const pt::ptree& content)
{
    // The content has no root of its own; the "project" element is added here, as the loader
    // refuses a file with another root. ProjectFile writes the file directly, so no manager,
    // settings or recent list is touched.
    pt::ptree tree;
    tree.add_child("project", content);
    QVERIFY(ProjectFile::write(path, tree));
}

QSettings appSettings()
{
    // Uses the manager's own organisation and application names, so both work on the same stored
    // settings. QSettings cannot be copied; the object is built directly in the caller's variable.
    return QSettings(AppProjects::OrganisationName, AppProjects::ApplicationName);
}

} // namespace

// Each test queues its dialog answers first, then calls a manager from makeProjects(), then looks
// at the recorded questions, the save object's tree and the files on disk. The scripted dialogs
// and the save object outlive a single manager, so a test can destroy one, edit the settings and
// start another to play a restart. init() runs before each test and each data row and brings back
// the first-run state, so no test depends on what an earlier one left.
class AppProjectsTest : public QObject {
    Q_OBJECT

    QString work;      // a fresh folder for each test's files
    QString dataDir;   // the application data folder
    // Owned here and handed to the managers as a plain pointer. init() replaces it and
    // cleanupTestCase() deletes the last one. The managers are locals of the tests, so none is
    // left holding the old object when it goes.
    MemorySaveObject* save = nullptr;
    std::shared_ptr<ScriptedProjectDialogs> dialogs;

    // A project manager as the main window makes it.
    std::unique_ptr<AppProjects> makeProjects()
    {
        // Dialogs and save object are set before the caller can load anything, since a load
        // reports through the first and delivers content to the second. A second manager in the
        // same test gets the same two objects, so their counts and message lists carry on across
        // the restart unless the test clears them.
        auto projects = std::make_unique<AppProjects>(work);
        projects->setDialogs(dialogs);
        projects->registerSaveObject(save);
        return projects;
    }

    QString file(const QString& name) const { return work + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        // The names come before the question for the data folder, because Qt builds that path from
        // them.
        QCoreApplication::setOrganizationName(AppProjects::OrganisationName);
        QCoreApplication::setApplicationName(AppProjects::ApplicationName);
        dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Never the user's own folders.
        QVERIFY(qEnvironmentVariableIsSet("VAREN_TEST_ROOT"));
        // init() deletes this folder with all it holds, so it must lie below the test root. The
        // variable is first checked to be set, because an unset one reads as an empty string and
        // every path starts with that. A failure here makes Qt Test skip all the test functions,
        // so the deletion is not reached.
        QVERIFY(dataDir.startsWith(qEnvironmentVariable("VAREN_TEST_ROOT")));
    }

    void init()
    {
        // Static, so the count goes on from one test to the next and gives work1, work2 and so on.
        // Files left in an earlier folder cannot be mistaken for those of the current test.
        static int round = 0;
        QSettings settings = appSettings();
        settings.clear();
        settings.sync();
        // With the settings emptied and this folder gone, the next manager finds neither a
        // remembered project nor a default file.
        QDir(dataDir).removeRecursively();
        work = QDir::homePath() + QStringLiteral("/work%1").arg(++round);
        QVERIFY(QDir().mkpath(work));
        delete save;
        save = new MemorySaveObject;
        dialogs = std::make_shared<ScriptedProjectDialogs>();
    }

    void cleanupTestCase() { delete save; }

    void firstRunLoadsNothingAndCloseWritesTheDefaultProject()
    {
        const QString defaultFile = dataDir + QStringLiteral("/default.vdp");
        {
            // The inner scope ends this manager before the settings are read below, so they are
            // seen as a finished session leaves them.
            auto projects = makeProjects();
            QCOMPARE(projects->currentFile(), defaultFile);
            QVERIFY(projects->isDefaultProject());
            QVERIFY(QFileInfo(dataDir).isDir());
            // Making the manager creates the data folder and chooses the default file's name, but
            // writes no file.
            QVERIFY(!QFileInfo::exists(defaultFile));

            // False here means that nothing was loaded, not that something went wrong: there is no
            // message and no read. The save object is still told a name, the empty one that stands
            // for the default project.
            QVERIFY(!projects->loadCurrentProject());
            QVERIFY(dialogs->messages.empty());
            QCOMPARE(save->reads, 0);
            QCOMPARE(save->names, QStringList{QString()});

            // The close sequence: the default project is saved without a question.
            save->content = sampleContent();
            // With false the project is saved without a question. Afterwards the file matches the
            // memory, so the default project no longer counts as modified, and it does not enter
            // the recent list.
            QVERIFY(projects->saveIfModified(false));
            QVERIFY(dialogs->questions.empty());
            QVERIFY(QFileInfo::exists(defaultFile));
            QVERIFY(!projects->isProjectModified(defaultFile));
            QVERIFY(projects->recentFiles().isEmpty());
        }
        QSettings settings = appSettings();
        QCOMPARE(settings.value("project/current_file").toString(), defaultFile);
        QCOMPARE(settings.value("project/directory").toString(), work);
        QCOMPARE(settings.value("project/recent_files").toStringList(), QStringList());

        // The next start reads the default project back.
        save->content.clear();
        // The save object was emptied just before, so the content found after the load can only
        // have come from the file.
        auto projects = makeProjects();
        QVERIFY(projects->loadCurrentProject());
        QVERIFY(save->content == sampleContent());
        QVERIFY(dialogs->messages.empty());
    }

    void savedFileHasTheProjectLayout()
    {
        auto projects = makeProjects();
        save->content = sampleContent();
        // Save As into a folder that does not exist yet.
        const QString target = file(QStringLiteral("new/folder/bench.vdp"));
        // Queued before onSaveAs(), which takes it as the user's choice while it runs.
        dialogs->saveFiles.push_back(target);
        QSignalSpy recent(projects.get(), &AppProjects::recentProjectsChanged);
        projects->onSaveAs();

        QCOMPARE(dialogs->saveChoices.size(), std::size_t(1));
        QCOMPARE(dialogs->saveChoices[0].caption, QStringLiteral("Save Project File"));
        QCOMPARE(dialogs->saveChoices[0].filter, QStringLiteral("Varen Diagnostics Project Files (*.vdp)"));
        QCOMPARE(projects->currentFile(), target);
        QCOMPARE(save->names.last(), QStringLiteral("bench.vdp"));
        QCOMPARE(projects->recentFiles(), QStringList{target});
        QVERIFY(recent.count() >= 1);
        // The comparison is byte for byte and so fixes the declaration, the indent of four spaces,
        // the order of the elements and the final line break. The port "<None>" shows the
        // escaping: its brackets are stored as &lt; and &gt;.
        QCOMPARE(contentsOf(target),
                 QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<project>\n"
                            "    <modules>\n"
                            "        <module>\n"
                            "            <type>4</type>\n"
                            "            <id>0</id>\n"
                            "            <settings>\n"
                            "                <port>&lt;None&gt;</port>\n"
                            "            </settings>\n"
                            "        </module>\n"
                            "    </modules>\n"
                            "    <project_settings>\n"
                            "        <sound>true</sound>\n"
                            "    </project_settings>\n"
                            "</project>\n"));
        QVERIFY(!projects->isProjectModified(target));
        // Only the written form counts: a value changed in memory is a modification.
        save->content.put("project_settings.sound", false);
        QVERIFY(projects->isProjectModified(target));
    }

    // A name typed without the suffix is saved with it, so the Open dialog
    // (which lists *.vdp) shows the file; another suffix is kept before it.
    void saveAsAddsTheProjectSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("bare name") << QStringLiteral("myproj") << QStringLiteral("myproj.vdp");
        QTest::newRow("with suffix") << QStringLiteral("bench.vdp") << QStringLiteral("bench.vdp");
        // The suffix is compared without regard to case, so BENCH.VDP keeps its name and does not
        // become BENCH.VDP.vdp.
        QTest::newRow("upper-case suffix") << QStringLiteral("BENCH.VDP") << QStringLiteral("BENCH.VDP");
        QTest::newRow("other suffix") << QStringLiteral("rig.v2") << QStringLiteral("rig.v2.vdp");
    }

    void saveAsAddsTheProjectSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        auto projects = makeProjects();
        save->content = sampleContent();
        dialogs->saveFiles.push_back(file(typed));
        projects->onSaveAs();
        QCOMPARE(projects->currentFile(), file(saved));
        QVERIFY(QFileInfo(file(saved)).isFile());
        QCOMPARE(projects->recentFiles(), QStringList{file(saved)});
        // Where the suffix was added, the typed name must not be left behind as a second file:
        // "rig.v2" gives rig.v2.vdp and nothing else.
        if (typed != saved)
            QVERIFY(!QFileInfo::exists(file(typed)));
    }

    void fileWhoseRootIsNotProjectFailsToLoad()
    {
        const QString bad = file(QStringLiteral("other.vdp"));
        writeText(bad, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<workspace><modules/></workspace>\n");
        // The file is put into the recent list beforehand, so that its removal by the failed load
        // can be seen. The text is well-formed XML; only the root element is wrong.
        QSettings settings = appSettings();
        settings.setValue("project/recent_files", QStringList{bad});
        settings.sync();

        auto projects = makeProjects();
        QCOMPARE(projects->recentFiles(), QStringList{bad});
        save->content = sampleContent();
        // A copy taken before the load. The file has to be refused before the save object is
        // touched, so the project in memory must still equal it afterwards.
        const pt::ptree before = save->content;

        QVERIFY(!projects->openProjectFile(bad, false));
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Load Failed"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("There was an error loading the project file:\n") + bad);
        QVERIFY(projects->isDefaultProject());
        QVERIFY(projects->recentFiles().isEmpty());
        QVERIFY(save->content == before);
    }

    void malformedFileLeavesProjectAndFileUntouched()
    {
        // A named project is current and loaded.
        const QString good = file(QStringLiteral("good.vdp"));
        writeProjectFile(good, sampleContent(4, "COM3"));
        const QString broken = file(QStringLiteral("broken.vdp"));
        const QByteArray brokenText = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project>\n    <modules>\n        <mod";
        writeText(broken, brokenText);

        auto projects = makeProjects();
        QVERIFY(projects->openProjectFile(good, false));
        // Kept for comparison after the failed load below. The read count of 1 belongs to the good
        // file, and it must not rise when the broken one is refused.
        const pt::ptree loaded = save->content;
        QCOMPARE(save->reads, 1);

        QVERIFY(!projects->openProjectFile(broken, true));
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("There was an error loading the project file:\n") + broken);
        QVERIFY(!dialogs->messages[0].detail.isEmpty()); // the parser's reason
        QCOMPARE(save->reads, 1);
        QVERIFY(save->content == loaded);
        QCOMPARE(projects->currentFile(), good);
        QCOMPARE(contentsOf(broken), brokenText);

        // A malformed current file at start: the load fails and the session
        // goes on in the default project, which the close saves as usual;
        // the malformed file stays as it is and drops out of the settings.
        projects.reset();
        // The first manager is destroyed before the settings are edited. Nothing it writes can
        // replace these values, and the next manager can own the settings, which it could not
        // while the first one lived.
        QSettings settings = appSettings();
        settings.setValue("project/current_file", broken);
        settings.setValue("project/recent_files", QStringList{broken, good});
        settings.sync();
        // The dialogs object is shared with the first manager, whose failed load left one message.
        // Without this the count of 1 below would be wrong.
        dialogs->messages.clear();
        projects = makeProjects();
        QVERIFY(!projects->loadCurrentProject());
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY(projects->isDefaultProject());
        QCOMPARE(save->names.last(), QString());
        QCOMPARE(projects->recentFiles(), QStringList{good});
        QVERIFY(projects->saveIfModified(false));
        QVERIFY(dialogs->questions.empty());
        QVERIFY(QFileInfo::exists(projects->defaultFile()));
        QCOMPARE(contentsOf(broken), brokenText);
        projects.reset();
        // Taken after the manager is gone, so the values below are the ones it left in the store:
        // the default file as the current one, and a recent list with only the good file.
        settings.sync();
        QCOMPARE(settings.value("project/current_file").toString(), dataDir + QStringLiteral("/default.vdp"));
        QCOMPARE(settings.value("project/recent_files").toStringList(), QStringList{good});
    }

    // The remembered file is refused at start: the default project (its file
    // when there is one) takes its place, and nothing writes the refused file.
    void refusedStartFileGivesTheDefaultProject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("defaultExists");
        const QByteArray malformed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project><modules>";
        const QByteArray noProject = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<workspace/>\n";
        QTest::newRow("malformed, no default file") << malformed << false;
        QTest::newRow("malformed, default file") << malformed << true;
        QTest::newRow("no project, default file") << noProject << true;
    }

    void refusedStartFileGivesTheDefaultProject()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, defaultExists);
        const QString refused = file(QStringLiteral("refused.vdp"));
        writeText(refused, text);
        const QString defaultFile = dataDir + QStringLiteral("/default.vdp");
        // The default file gets a type and port that no other content in this test has, so finding
        // them in memory proves that the fallback read this file.
        if (defaultExists)
            writeProjectFile(defaultFile, sampleContent(3, "COM7"));
        QSettings settings = appSettings();
        settings.setValue("project/current_file", refused);
        settings.setValue("project/recent_files", QStringList{refused});
        settings.sync();

        auto projects = makeProjects();
        // The result tells whether any project was loaded, not whether the remembered one was.
        // With a default file the call reports the refused file and still returns true, because
        // the default was loaded in its place; without one it returns false.
        QCOMPARE(projects->loadCurrentProject(), defaultExists);
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("There was an error loading the project file:\n") + refused);
        QVERIFY(projects->isDefaultProject());
        QVERIFY(projects->recentFiles().isEmpty());
        QCOMPARE(save->names.last(), QString());
        if (defaultExists)
            QVERIFY(save->content == sampleContent(3, "COM7"));

        // Work of the session, then the close: the default project is saved
        // silently, the refused file is left alone.
        save->content = sampleContent(4, "COM9");
        // A default project gives false here, so no question is asked. Had the refused file stayed
        // current, the argument would be true and the close would ask about it.
        QVERIFY(projects->saveIfModified(!projects->isDefaultProject()));
        QVERIFY(dialogs->questions.empty());
        QCOMPARE(contentsOf(refused), text);
        pt::ptree onDisk;
        QVERIFY(ProjectFile::read(defaultFile, onDisk));
        // The tree from disk is compared with stored() content, so both sides have been through
        // the writer and the parser.
        QVERIFY(onDisk.get_child("project") == stored(sampleContent(4, "COM9")));
        projects.reset();
        settings.sync();
        QCOMPARE(settings.value("project/current_file").toString(), defaultFile);
        QVERIFY(settings.value("project/recent_files").toStringList().isEmpty());
    }

    // A default project file that is refused is never replaced silently:
    // the close asks, and Save asks for a name.
    void refusedDefaultFileIsNotOverwritten_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Save") << Answer::Save << true;
        QTest::newRow("Discard") << Answer::Discard << true;
        QTest::newRow("Cancel") << Answer::Cancel << false;
    }

    void refusedDefaultFileIsNotOverwritten()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, closes);
        const QString defaultFile = dataDir + QStringLiteral("/default.vdp");
        const QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project><modules><module>";
        writeText(defaultFile, text);
        auto projects = makeProjects();
        QVERIFY(!projects->loadCurrentProject());
        QVERIFY(projects->isDefaultProject());
        save->content = sampleContent();
        // The file exists but could not be read as a project, so the content in memory counts as
        // different from it.
        QVERIFY(projects->isProjectModified(defaultFile));

        const QString chosen = file(QStringLiteral("rescued.vdp"));
        dialogs->saveAnswers.push_back(answer);
        // Queued for all three rows, but used only when the answer is Save. That is why the chosen
        // file exists in that row alone.
        dialogs->saveFiles.push_back(chosen);
        // False would normally save the default project without asking. Here the refused file
        // stands in its place, so one question comes all the same. Save goes to the chosen name,
        // Discard closes without writing, Cancel keeps the window open, and in all three rows the
        // refused file keeps its bytes.
        QCOMPARE(projects->saveBeforeClose(false), closes);
        QCOMPARE(dialogs->questions.size(), std::size_t(1));
        QCOMPARE(contentsOf(defaultFile), text);
        QCOMPARE(QFileInfo::exists(chosen), answer == Answer::Save);
        if (answer == Answer::Save)
            QCOMPARE(projects->currentFile(), chosen);
    }

    // Bytes are read as the declaration says; text that is not valid in
    // that encoding is refused with the reason in the message's details.
    void textIsReadInItsDeclaredEncoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason"); // empty: loads
        QTest::addColumn<QString>("name");   // the loaded settings.name
        // E9 and A7 are the letter and the section sign in Latin-1. In UTF-8 they are invalid
        // here: E9 opens a sequence of three bytes but a space follows, and A7 can only continue a
        // sequence. The same body therefore loads or fails by its declaration alone.
        const QByteArray body = "<project><modules><module><type>4</type><id>0</id><settings><name>Caf\xe9 \xa7"
                                "</name></settings></module></modules></project>\n";
        QTest::newRow("latin-1 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") + body
                                          << "" << QString::fromUtf8("Caf\u00e9 \u00a7");
        QTest::newRow("utf-8 declared, latin-1 bytes")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + body
            << "The file is not valid utf-8 text: line 2 holds bytes that are not utf-8." << "";
        QTest::newRow("no declaration, latin-1 bytes")
            << body << "The file is not valid UTF-8 text: line 1 holds bytes that are not UTF-8." << "";
        QTest::newRow("unknown encoding") << QByteArray("<?xml version='1.0' encoding='x-unheard-of'?>\n") + body
                                          << "The file declares the encoding \"x-unheard-of\", which is not supported."
                                          << "";
        // The three bytes EF BB BF in front of the declaration must neither stop the parser nor
        // end up in the content.
        QTest::newRow("utf-8 with a byte order mark")
            << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project><modules><module><type>4"
                          "</type><id>0</id><settings><name>Caf\xc3\xa9</name></settings></module></modules></project>\n")
            << "" << QString::fromUtf8("Caf\u00e9");
    }

    void textIsReadInItsDeclaredEncoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QFETCH(QString, name);
        const QString path = file(QStringLiteral("encoded.vdp"));
        writeText(path, text);
        auto projects = makeProjects();
        const bool loaded = projects->openProjectFile(path, false);
        // An empty reason marks a row that is expected to load.
        QCOMPARE(loaded, reason.isEmpty());
        if (!loaded) {
            QCOMPARE(dialogs->messages.size(), std::size_t(1));
            QCOMPARE(dialogs->messages[0].detail, reason);
            // The refusal comes before the save object is asked to read anything, so the project
            // in memory is not replaced by half-decoded text.
            QCOMPARE(save->reads, 0);
            QCOMPARE(contentsOf(path), text);
            return;
        }
        QCOMPARE(QString::fromStdString(save->content.get<std::string>("modules.module.settings.name")), name);
        // Written back as what the declaration now says: UTF-8.
        QVERIFY(projects->saveProjectFile(path, false));
        const QByteArray written = contentsOf(path);
        QVERIFY(written.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        // For the Latin-1 row this shows the conversion: the single byte E9 read from the old file
        // is now stored as C3 A9.
        QVERIFY(written.contains("<name>" + name.toUtf8() + "</name>"));
        QVERIFY(!projects->isProjectModified(path));
    }

    // Saved content the save object could not take over is shown to the
    // user once the project is open.
    void whatCouldNotBeRestoredIsShown()
    {
        const QString path = file(QStringLiteral("partial.vdp"));
        writeProjectFile(path, sampleContent());
        // Set before the open, since it is during the load that the save object has something to
        // report. The load itself still succeeds, so the text arrives as a warning and not as an
        // error message.
        save->notes = QStringLiteral("Saved module 2 (type 9, id 1): this version knows no module type 9.");
        auto projects = makeProjects();
        QVERIFY(projects->openProjectFile(path, false));
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(dialogs->warnings.size(), std::size_t(1));
        QCOMPARE(dialogs->warnings[0].title, QStringLiteral("Modules Not Restored"));
        QVERIFY(dialogs->warnings[0].text.contains(path));
        QVERIFY(dialogs->warnings[0].text.contains(save->notes));
        QCOMPARE(projects->currentFile(), path);
    }

    // A save at close that cannot write asks whether to close without
    // saving, with the reason; no other message comes first.
    void failedSaveAtCloseOffersDiscard_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("Discard") << true;
        QTest::newRow("Cancel") << false;
    }

    void failedSaveAtCloseOffersDiscard()
    {
        QFETCH(bool, discard);
        auto projects = makeProjects();
        save->content = sampleContent();
        // 100 values of 40 characters make 4000 bytes before any tag is counted, well over the
        // limit of 512 set below, so the write is sure to be cut off.
        for (int i = 0; i < 100; ++i)
            save->content.put("modules.module.settings.name" + std::to_string(i), std::string(40, 'x'));
        const QString defaultFile = projects->defaultFile();
        // An older and smaller version, written before the limit applies. Its bytes must survive
        // the failed save.
        writeProjectFile(defaultFile, sampleContent(3));
        const QByteArray before = contentsOf(defaultFile);

        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error instead, and the save can handle it as it
        // would a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        small.rlim_cur = 512;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        dialogs->discardAnswers.push_back(discard);
        const bool closes = projects->saveBeforeClose(false);
        // Limit and handler go back before the result is checked. A failed check returns from the
        // test at once and would otherwise leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(closes, discard);
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->questions.empty());
        // The failure is put as one question that carries its reason, in place of the "Save
        // Failed" message an ordinary save shows. The answer becomes the result: Discard closes,
        // Cancel does not.
        QCOMPARE(dialogs->discardQuestions.size(), std::size_t(1));
        QCOMPARE(dialogs->discardQuestions[0].title, QStringLiteral("Save Failed"));
        QCOMPARE(dialogs->discardQuestions[0].text, QStringLiteral("Unable to save the project file:\n") + defaultFile);
        QCOMPARE(dialogs->discardQuestions[0].informativeText, QStringLiteral("Close without saving? The changes will be lost."));
        QVERIFY(!dialogs->discardQuestions[0].detail.isEmpty());
        QCOMPARE(contentsOf(defaultFile), before);
        // Cancelling the save question itself asks nothing more.
        dialogs->saveAnswers.push_back(Answer::Cancel);
        // With true the save question comes first. Cancel ends the close there, before any write
        // is tried, so the count of discard questions stays at 1.
        QVERIFY(!projects->saveBeforeClose(true));
        QCOMPARE(dialogs->discardQuestions.size(), std::size_t(1));
    }

    // One instance a settings folder: a second project manager on the same
    // settings asks, and never writes the settings or the default project.
    void secondInstanceOpensAProjectOfItsOwnOrExits_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open a project") << true;
        QTest::newRow("exit") << false;
    }

    void secondInstanceOpensAProjectOfItsOwnOrExits()
    {
        QFETCH(bool, open);
        const QString mine = file(QStringLiteral("first.vdp"));
        const QString theirs = file(QStringLiteral("second.vdp"));
        writeProjectFile(mine, sampleContent(4));
        writeProjectFile(theirs, sampleContent(3));
        const QString defaultFile = dataDir + QStringLiteral("/default.vdp");
        writeProjectFile(defaultFile, sampleContent(4, "COM1"));
        const QByteArray defaultBefore = contentsOf(defaultFile);
        QSettings settings = appSettings();
        settings.setValue("project/current_file", mine);
        settings.sync();

        auto first = makeProjects();
        QVERIFY(first->ownsSettings());
        QVERIFY(first->loadCurrentProject());
        QVERIFY(dialogs->instanceQuestions.empty());

        // The second manager gets a save object and dialogs of its own, so what it asks and loads
        // is not mixed with the first one's records. The save object is declared before the
        // manager that points to it and so outlives it.
        MemorySaveObject otherSave;
        auto otherDialogs = std::make_shared<ScriptedProjectDialogs>();
        auto second = std::make_unique<AppProjects>(work);
        second->setDialogs(otherDialogs);
        second->registerSaveObject(&otherSave);
        // Ownership is already settled when the manager has been made, before it loads anything.
        QVERIFY(!second->ownsSettings());
        if (open) {
            otherDialogs->instanceAnswers.push_back(IProjectDialogs::InstanceAnswer::OpenProject);
            otherDialogs->openFiles.push_back(theirs);
        }
        // True only when the user has opened a project. In the other row nothing is queued, and
        // the call ends with false and exitRequested() set.
        QCOMPARE(second->loadCurrentProject(), open);
        QCOMPARE(otherDialogs->instanceQuestions.size(), std::size_t(1));
        QCOMPARE(otherDialogs->instanceQuestions[0].text,
                 QStringLiteral("Another instance of Varen Diagnostics is already running with the same settings."));
        QCOMPARE(second->exitRequested(), !open);
        if (open) {
            QCOMPARE(second->currentFile(), theirs);
            QVERIFY(otherSave.content == sampleContent(3));
            // Its own new project is never saved into the default project.
            second->startNewProject(false);
            otherSave.content = sampleContent(3, "COM5");
            otherDialogs->saveAnswers.push_back(Answer::Discard);
            // The owner of the settings would save a default project without asking. This manager
            // asks instead, and with Discard queued it may close with nothing written.
            QVERIFY(second->saveBeforeClose(!second->isDefaultProject()));
            QCOMPARE(otherDialogs->questions.size(), std::size_t(1));
        } else {
            otherSave.content = sampleContent(3, "COM5");
            // On the way out there is no question even though the content has changed, and the
            // default file still has its old bytes afterwards.
            QVERIFY(second->saveBeforeClose(false));
            QVERIFY(otherDialogs->questions.empty());
        }
        // Destroyed before the checks, so that anything it might write at its end would show in
        // the default file or in the settings.
        second.reset();
        QCOMPARE(contentsOf(defaultFile), defaultBefore);
        settings.sync();
        QCOMPARE(settings.value("project/current_file").toString(), mine);

        // The lock goes with the first instance; the next one owns the settings.
        first.reset();
        auto third = makeProjects();
        QVERIFY(third->ownsSettings());
    }

    // A lock left behind by an instance that is no longer running does not
    // keep the next one out.
    void staleLockIsTakenOver()
    {
        // A short command supplies a process id that was really in use and no longer is once
        // waitForFinished() returns.
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForStarted());
        // Read while the process object still counts as running; after the finish Qt returns 0.
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(pid > 0);
        const QString lockFile = AppProjects::settingsLockFile();
        // Process id, application name and host name, one to a line. The host is this machine,
        // since a process id says nothing about a process on another one.
        writeText(lockFile, QByteArray::number(pid) + "\nvaren-diagnostics\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        auto projects = makeProjects();
        QVERIFY(projects->ownsSettings());
    }

    void openingMissingFileSaysSoAndDropsIt()
    {
        const QString gone = file(QStringLiteral("gone.vdp"));
        writeProjectFile(gone, sampleContent());
        auto projects = makeProjects();
        QVERIFY(projects->openProjectFile(gone, false));
        // Removed only after it has been opened, so it is in the recent list and the failed open
        // has an entry to drop. The other project is opened next, to be the current one that must
        // stay in place.
        QVERIFY(QFile::remove(gone));
        const QString other = file(QStringLiteral("other.vdp"));
        writeProjectFile(other, sampleContent(3));
        QVERIFY(projects->openProjectFile(other, false));

        QVERIFY(!projects->openProjectFile(gone, true));
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Load Failed"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("Unable to load project. No file was found at: ") + gone);
        QCOMPARE(projects->currentFile(), other);
        QCOMPARE(projects->recentFiles(), QStringList{other});
    }

    void recentListKeepsFiveNewestExistingNamedFiles()
    {
        QStringList files;
        for (int i = 1; i <= 6; ++i) {
            files << file(QStringLiteral("p%1.vdp").arg(i));
            writeProjectFile(files.last(), sampleContent(i % 2 ? 3 : 4));
        }
        {
            auto projects = makeProjects();
            for (const QString& f : files)
                QVERIFY(projects->openProjectFile(f, false));
            // files[n] is p(n+1), so the list reads p6, p5, p4, p3, p2: newest first, with p1
            // pushed out by the sixth file.
            QCOMPARE(projects->recentFiles(), (QStringList{files[5], files[4], files[3], files[2], files[1]}));

            // The same file again: one entry, moved to the front.
            QVERIFY(projects->openProjectFile(files[3], false));
            // p4 moves from third place to the front and the rest close up behind it: p4, p6, p5,
            // p3, p2.
            QCOMPARE(projects->recentFiles(), (QStringList{files[3], files[5], files[4], files[2], files[1]}));

            // The default project is never listed, even when opened by name.
            save->content = sampleContent();
            // Written first, so that the open on the next line finds a file.
            QVERIFY(projects->saveProjectFile(projects->defaultFile(), false));
            QVERIFY(projects->openProjectFile(projects->defaultFile(), false));
            QVERIFY(!projects->recentFiles().contains(projects->defaultFile()));

            // A relative name is listed by its absolute path.
            QVERIFY(QDir::setCurrent(work));
            // The name is resolved against the current folder, which was set to the work folder
            // just before. p1 enters as a sixth name, so the last one drops out and the list is
            // p1, p4, p6, p5, p3.
            QVERIFY(projects->openProjectFile(QStringLiteral("p1.vdp"), false));
            QCOMPARE(projects->recentFiles().first(), files[0]);
        }
        // Deleted files drop out the next time the list is rebuilt.
        QVERIFY(QFile::remove(files[5]));
        QVERIFY(QFile::remove(files[0]));
        QSettings settings = appSettings();
        settings.setValue("project/current_file", files[2]);
        settings.sync();
        // The stored list is p1, p4, p6, p5, p3. Without the deleted p1 and p6 it is p4, p5, p3,
        // and the remembered current file p3 moves to the front: p3, p4, p5.
        auto projects = makeProjects();
        // (p2 fell off when p1 was opened as the sixth.)
        QCOMPARE(projects->recentFiles(), (QStringList{files[2], files[3], files[4]}));
    }

    void saveQuestion_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("replaced"); // the new project replaced the current one
        QTest::addColumn<bool>("written");  // the changes reached the file
        QTest::newRow("Save") << Answer::Save << true << true;
        QTest::newRow("Discard") << Answer::Discard << true << false;
        QTest::newRow("Cancel") << Answer::Cancel << false << false;
    }

    void saveQuestion()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, replaced);
        QFETCH(bool, written);

        const QString named = file(QStringLiteral("named.vdp"));
        writeProjectFile(named, sampleContent(4));
        const QByteArray original = contentsOf(named);
        auto projects = makeProjects();
        QVERIFY(projects->openProjectFile(named, false));
        save->content = sampleContent(3); // modified in memory
        QVERIFY(projects->isProjectModified(named));
        // Created after the file was opened, so it counts only the signals of startNewProject().
        QSignalSpy newProject(projects.get(), &AppProjects::newProject);

        dialogs->saveAnswers.push_back(answer);
        projects->startNewProject();

        QCOMPARE(dialogs->questions.size(), std::size_t(1));
        QCOMPARE(dialogs->questions[0].title, QStringLiteral("Save Project"));
        QCOMPARE(dialogs->questions[0].text, QStringLiteral("The project has been modified."));
        QCOMPARE(dialogs->questions[0].informativeText, QStringLiteral("Do you want to save your changes to \"named.vdp\"?"));
        QCOMPARE(newProject.count(), replaced ? 1 : 0);
        // The save object is emptied only when the new project goes ahead. After Cancel the
        // changed content must still be there to work on.
        QCOMPARE(save->clears, replaced ? 1 : 0);
        QCOMPARE(projects->isDefaultProject(), replaced);
        if (replaced)
            QCOMPARE(save->names.last(), QString());
        pt::ptree onDisk;
        QVERIFY(ProjectFile::read(named, onDisk));
        QVERIFY(onDisk.get_child("project") == stored(written ? sampleContent(3) : sampleContent(4)));
        // When nothing was written the bytes themselves must be unchanged, which is stricter than
        // the comparison of the parsed trees.
        if (!written)
            QCOMPARE(contentsOf(named), original);
    }

    void saveQuestionForDefaultProjectAsksForAName()
    {
        auto projects = makeProjects();
        save->content = sampleContent();
        const QString chosen = file(QStringLiteral("chosen.vdp"));

        // Save, but no name chosen: nothing happens.
        dialogs->saveAnswers = {Answer::Save, Answer::Save};
        QVERIFY(!projects->saveIfModified(true));
        // The default project has no name the user knows, so the question leaves out the file name
        // that a named project gets.
        QCOMPARE(dialogs->questions[0].informativeText, QStringLiteral("Do you want to save your changes?"));
        QVERIFY(projects->isDefaultProject());
        QVERIFY(!QFileInfo::exists(projects->defaultFile()));

        dialogs->saveFiles.push_back(chosen);
        QVERIFY(projects->saveIfModified(true));
        QCOMPARE(projects->currentFile(), chosen);
        QVERIFY(QFileInfo::exists(chosen));
        QCOMPARE(save->names.last(), QStringLiteral("chosen.vdp"));
        QCOMPARE(projects->recentFiles(), QStringList{chosen});
    }

    void dialogsStartOutsideTheDataFolder()
    {
        QSettings settings = appSettings();
        // A remembered folder inside the application data folder is passed over, and the dialogs
        // start in the folder given to the constructor.
        settings.setValue("project/directory", dataDir + QStringLiteral("/projects"));
        settings.sync();
        auto projects = makeProjects();
        QCOMPARE(projects->dialogFolder(), work);
        // No file is queued for either dialog, so both calls end as if cancelled. They are made
        // only to record the caption and the folder they were given.
        projects->onOpenProject();
        projects->onSaveAs();
        QCOMPARE(dialogs->openChoices.size(), std::size_t(1));
        QCOMPARE(dialogs->openChoices[0].caption, QStringLiteral("Open Project File"));
        QCOMPARE(dialogs->openChoices[0].folder, work);
        QCOMPARE(dialogs->saveChoices.size(), std::size_t(1));
        QCOMPARE(dialogs->saveChoices[0].folder, work);
        QVERIFY(projects->isDefaultProject());

        // A folder elsewhere is used as stored.
        projects.reset();
        const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere");
        settings.setValue("project/directory", elsewhere);
        settings.sync();
        // The manager before this one was destroyed first, so the folder just stored is read by a
        // fresh start.
        projects = makeProjects();
        QCOMPARE(projects->dialogFolder(), elsewhere);
        QVERIFY(projects->chooseSaveFile().isEmpty());
        QVERIFY(QFileInfo(elsewhere).isDir()); // the save dialog creates its folder
    }

    void saveThatCannotWriteFailsAndKeepsTheOldFile()
    {
        // A target under a regular file: its folder cannot exist.
        const QString blocker = file(QStringLiteral("blocker"));
        writeText(blocker, "not a folder");
        auto projects = makeProjects();
        save->content = sampleContent();
        // The parent of this path is a regular file, so the folder cannot be created and the save
        // fails even for root.
        const QString underFile = blocker + QStringLiteral("/p.vdp");
        dialogs->saveFiles.push_back(underFile);
        projects->onSaveAs();
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Save Failed"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("Unable to save the project file:\n") + underFile);
        QVERIFY(!QFileInfo::exists(underFile));
        QCOMPARE(contentsOf(blocker), QByteArray("not a folder"));
        // The name sticks (the user chose it); the close question then
        // answers false on Save, so the window stays open.
        QCOMPARE(projects->currentFile(), underFile);
        dialogs->saveAnswers.push_back(Answer::Save);
        QVERIFY(!projects->saveIfModified(true));
        // The first message came from onSaveAs(), the second from this new attempt under the same
        // name.
        QCOMPARE(dialogs->messages.size(), std::size_t(2));

        // A write cut short half way (the file size limit stands in for a
        // full disk): the old file stays whole and no temporary is left.
        const QString named = file(QStringLiteral("kept.vdp"));
        writeProjectFile(named, sampleContent());
        const QByteArray original = contentsOf(named);
        QVERIFY(projects->openProjectFile(named, false));
        // 200 values of 40 characters are 8000 bytes, far over the 512 allowed below.
        for (int i = 0; i < 200; ++i)
            save->content.put("modules.module.settings.name" + std::to_string(i), std::string(40, 'x'));
        dialogs->messages.clear();

        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // As in the test of the failed close, the signal has to be ignored for the write to return
        // an error instead of ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 512;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is only kept here and is checked after the limit and the handler have been
        // put back.
        const bool saved1 = projects->saveProjectFile(named, false);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!saved1);
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Save Failed"));
        QCOMPARE(contentsOf(named), original);
        // The pattern and the Hidden flag also catch leftovers whose names begin with the target's
        // name, so a temporary file beside it would appear in the list.
        QCOMPARE(QDir(work).entryList(QStringList{QStringLiteral("kept.vdp*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("kept.vdp")});
        // And once the disk has room again the same save goes through.
        QVERIFY(projects->saveProjectFile(named, false));
        QVERIFY(!projects->isProjectModified(named));
    }

    void saveIntoFolderWithoutPermission()
    {
        if (geteuid() == 0)
            QSKIP("permission bits do not stop root; the cases above force the failure instead");
        const QString folder = file(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString named = folder + QStringLiteral("/p.vdp");
        writeProjectFile(named, sampleContent());
        const QByteArray original = contentsOf(named);
        // The folder can be read and entered, but nothing can be created or replaced in it. The
        // file keeps its own write permission, so the failure shows that a save needs to write in
        // the folder and does not simply overwrite the file in place.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto projects = makeProjects();
        QVERIFY(projects->openProjectFile(named, false));
        save->content = sampleContent(3);
        const bool ok = projects->saveProjectFile(named, false);
        // Write permission comes back before the checks, so a failed one does not leave behind a
        // folder that cannot be cleared.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!ok);
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QCOMPARE(contentsOf(named), original);
    }
};

QTEST_MAIN(AppProjectsTest)
#include "appprojects_test.moc"
