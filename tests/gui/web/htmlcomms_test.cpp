// The bridge object on its own: page calls, the ports JSON, dialogs, log
// files and the module connections, without a web view.

#include "scriptedpagedialogs.h"
#include "smalldisk.h"
#include "scriptedprojectdialogs.h"
#include "memorysaveobject.h"
#include "testbridgehost.h"

#include "appprojects.h"
#include "htmlcomms.h"
#include "module372kmx.h"
#include "moduledescriptor.h"
#include "modulesettings.h"
#include "pagedialogs.h"
#include "projectsettings.h"
#include "tdimetatypes.h"

#include "console/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace guitest;

using Commands = std::vector<std::string>;

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order the addresses arrive, since showDirectory() checks them by index.
    QList<QUrl> urls;
public slots:
    // Has to be a slot taking one QUrl: QDesktopServices calls it by name through the meta-object
    // system, using the "open" given to setUrlHandler().
    void open(const QUrl& url) { urls << url; }
};

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each one and around each row of a _data table. A test therefore starts with a new host, bridge
// and dialog script; only dir is carried from one to the next.
class HtmlCommsTest : public QObject {
    Q_OBJECT

private:
    // Owned through a pointer so that a test can destroy the bridge halfway, as the "bridge gone"
    // row does. The reset in cleanup() then finds a null pointer, which is harmless.
    std::unique_ptr<HtmlComms> comms;
    // Shared with the bridge: a test queues files and answers here before a page call and reads
    // the recorded calls here afterwards.
    std::shared_ptr<ScriptedPageDialogs> dialogs;
    std::shared_ptr<TestBridgeHost> host;
    // One folder for the whole run, removed when the test object is destroyed. Files written by
    // one test are still there for the next, so tests use names of their own or remove what they
    // must not find.
    QTemporaryDir dir;

    // Only joins the name to the folder and creates nothing, so a path with missing folders stays
    // unopenable.
    QString path(const QString& name) const { return dir.filePath(name); }
    QString readAll(const QString& file) const
    {
        // A file that cannot be opened gives a marker text instead of an empty string, so a
        // missing file is not mistaken for an emptied one.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
    }
    // A log file the user chose in the save dialog, opened by the page.
    int chooseAndOpen(const QString& file)
    {
        // The queued path becomes the scripted user's answer to the save dialog, and that answer
        // is what lets fopen() accept the path. The result is the handle, or -1 when the file
        // cannot be opened.
        dialogs->files.push_back(file);
        comms->save_file_dialog(QStringLiteral("Save File"), QString(), QString(), QString());
        return comms->fopen(file);
    }

private slots:
    void initTestCase()
    {
        // Runs once, before the first test. QSignalSpy stores signal arguments as QVariant, so
        // custom argument types have to be registered before a spy can record them.
        registerMetaTypes();
        qRegisterMetaType<Commands>();
        // A failure in initTestCase() keeps the test functions from running, so none of them works
        // with a folder that does not exist.
        QVERIFY(dir.isValid());
    }

    void init()
    {
        // The host comes before the bridge, and cleanup() lets go of them in the opposite order,
        // so the bridge does not outlive the host it was created with.
        host = TestBridgeHost::install();
        comms = std::make_unique<HtmlComms>();
        dialogs = std::make_shared<ScriptedPageDialogs>();
        // From here on the bridge's dialogs are answered from the script, so no test waits for a
        // user.
        comms->setDialogs(dialogs);
    }

    void cleanup()
    {
        comms.reset();
        host.reset();
        // Stored settings would otherwise outlive the test: dialogFolders(), for one, ends with a
        // folder saved under dialogs/logging.
        QSettings(AppProjects::OrganisationName, AppProjects::ApplicationName).clear();
    }

    void refreshLists_data()
    {
        QTest::addColumn<bool>("mediaConverter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Splitting at the commas gives four pieces, two of them empty. The empty ones are
        // dropped, and the line end stays part of each command.
        QTest::newRow("two commas and a trailing comma")
            << false << QStringLiteral("v 38 00 0100\r\n,,v 39 00 0100\r\n,")
            << QStringList{QStringLiteral("v 38 00 0100\r\n"), QStringLiteral("v 39 00 0100\r\n")};
        // No text is still a request: the signal is expected once, carrying an empty list.
        QTest::newRow("empty text: the default list") << false << QString() << QStringList{};
        QTest::newRow("only commas") << false << QStringLiteral(",,,") << QStringList{};
        // Here the comma in "u 77,CC." is data. Splitting at q gives five pieces: the u command,
        // the i command, an empty one between the two q's, the t command and an empty one after
        // the last q. Three remain.
        QTest::newRow("media converter splits at q, commas survive")
            << true << QStringLiteral("u 77,CC.\r\nqi\r\nqqt\r\nq")
            << QStringList{QStringLiteral("u 77,CC.\r\n"), QStringLiteral("i\r\n"), QStringLiteral("t\r\n")};
        QTest::newRow("media converter: capital Q is no separator")
            << true << QStringLiteral("aQbqc") << QStringList{QStringLiteral("aQb"), QStringLiteral("c")};
    }

    void refreshLists()
    {
        QFETCH(bool, mediaConverter);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // A spy sees only what is emitted after it was created, so it has to stand before the
        // call.
        QSignalSpy spy(comms.get(), &HtmlComms::startDataRefresh);
        if (mediaConverter)
            comms->start_MediaConverter_data_refresh(text);
        else
            comms->start_data_refresh(text);
        // Checked before the spy is indexed: a failed QCOMPARE returns from the test, so at(0) is
        // not reached on an empty list.
        QCOMPARE(spy.count(), 1);
        QStringList sent;
        for (const std::string& command : spy.at(0).at(0).value<Commands>())
            sent << QString::fromStdString(command);
        QCOMPARE(sent, expected);
    }

    void baudRate_data()
    {
        // The text has to be a number as a whole: "9600baud" gives 0, not 9600.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << QStringLiteral("9600") << 9600;
        QTest::newRow("not a number") << QStringLiteral("fast") << 0;
        QTest::newRow("trailing letters") << QStringLiteral("9600baud") << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void baudRate()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QSignalSpy spy(comms.get(), &HtmlComms::portBaudRate);
        comms->update_port_baudrate(text);
        // The signal is expected for unusable text as well, with 0 as the rate, so a bad entry is
        // passed on and not swallowed.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), expected);
    }

    void saveProjectWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("prompts");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("True") << QStringLiteral("True") << true;
        QTest::newRow("TRUE") << QStringLiteral("TRUE") << true;
        QTest::newRow("yes") << QStringLiteral("yes") << false;
        QTest::newRow("empty") << QString() << false;
    }

    // A modified project asks before it is saved exactly when the page's
    // word is "true" in any case; otherwise it is saved without a question.
    void saveProjectWords()
    {
        QFETCH(QString, word);
        QFETCH(bool, prompts);
        MemorySaveObject saveObject;
        auto projectDialogs = std::make_shared<ScriptedProjectDialogs>();
        // init() is not enough here: the project manager is set up by the test itself, with
        // scripted dialogs so that the question can be counted.
        host->projects = std::make_shared<AppProjects>(dir.path());
        host->projects->setDialogs(projectDialogs);
        host->projects->registerSaveObject(&saveObject);
        // The rows share one folder, so the file written by the "yes" row could otherwise still be
        // there when the next row checks whether one exists.
        QFile::remove(host->projects->currentFile()); // never saved: modified

        comms->save_project(word);
        // The cast gives both sides of QCOMPARE the same type, as the size of the list is a
        // std::size_t.
        QCOMPARE(projectDialogs->questions.size(), std::size_t(prompts ? 1 : 0));
        // Without the question (or with Cancel, the script's default) only the silent save writes.
        QCOMPARE(QFile::exists(host->projects->currentFile()), !prompts);
        // The manager was given the address of the local saveObject, so it goes before that object
        // leaves scope.
        host->projects.reset();
    }

    void soundFlag_data()
    {
        // Only the word "true" counts, in any mix of cases; "1" means off.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("TrUe") << QStringLiteral("TrUe") << true;
        QTest::newRow("1") << QStringLiteral("1") << false;
        QTest::newRow("false") << QStringLiteral("false") << false;
    }

    void soundFlag()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // Starting from the opposite value shows that the call really writes the setting. For "1"
        // the sound starts on and has to end off, so an unknown word switches it off and does not
        // leave it as it was.
        host->settings->setSoundEnabled(!expected);
        comms->update_sound_enabled(text);
        QCOMPARE(host->settings->soundEnabled(), expected);
    }

    void projectCommandsWithoutProjectManager()
    {
        // Before the console is ready there is no project manager: nothing happens.
        comms->new_project();
        // Nothing is compared in this test; it passes when the four calls return normally.
        comms->open_project();
        comms->save_project(QStringLiteral("TRUE"));
        comms->save_project_as();
    }

    void exitClosesTheWindowAfterTheCall()
    {
        comms->exit_application();
        QCOMPARE(host->closeCount, 0); // not inside the page's call
        // QTRY_COMPARE runs the event loop while it waits, which gives the postponed close its
        // chance to happen.
        QTRY_COMPARE(host->closeCount, 1);
    }

    void fopenHandles()
    {
        // A new file gets the lowest free handle. The sequence is a=0, b=1, close 0, c=0, d=2,
        // e=3, close 2, f=2; a plain counter would already give 2 for c.
        QCOMPARE(chooseAndOpen(path(QStringLiteral("a.log"))), 0);
        QCOMPARE(chooseAndOpen(path(QStringLiteral("b.log"))), 1);
        comms->fclose(0);
        QCOMPARE(chooseAndOpen(path(QStringLiteral("c.log"))), 0); // the freed handle again
        QCOMPARE(chooseAndOpen(path(QStringLiteral("d.log"))), 2);
        QCOMPARE(chooseAndOpen(path(QStringLiteral("e.log"))), 3);
        comms->fclose(2);
        QCOMPARE(chooseAndOpen(path(QStringLiteral("f.log"))), 2); // 0, 1 and 3 open: 2
        comms->fclose(42);                                         // unknown: nothing
        // Handle 1 is b.log from the second line. It has to survive both the closing of its
        // neighbours and the closing of a handle that was never given out.
        QVERIFY(comms->fwrite(1, QStringLiteral("still open")));
    }

    // A continuous log is the chosen file itself: emptied when opened, and
    // every record in it as soon as it is written.
    void logFileIsWrittenAsItGoes()
    {
        const QString file = path(QStringLiteral("log.txt"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content that must go");
        }
        // The same choice as in chooseAndOpen(), but followed by fopen_log(), which writes
        // straight into the file, where fopen() leaves it alone until the close.
        dialogs->files.push_back(file);
        comms->save_file_dialog(QStringLiteral("Record"), QString(), QString(), QString());
        const int handle = comms->fopen_log(file);
        QVERIFY(handle >= 0);
        QCOMPARE(readAll(file), QString());
        QVERIFY(comms->fwrite(handle, QStringLiteral("Temperatur 23 °C\n")));
        // Read back while the handle is still open, so a record held in a buffer would be missed
        // here. The degree sign also shows that the text is stored as UTF-8.
        QCOMPARE(readAll(file), QStringLiteral("Temperatur 23 °C\n"));
        QVERIFY(!comms->fwrite(handle + 1, QStringLiteral("nowhere")));
        // The refused write went to a handle that is not open, so it must leave no error on this
        // one.
        QCOMPARE(comms->ferror(handle), QString());
        QVERIFY(comms->fclose(handle));
        // A closed handle is dead: the write reports false, and the next line shows that nothing
        // reached the file.
        QVERIFY(!comms->fwrite(handle, QStringLiteral("closed")));
        QCOMPARE(readAll(file), QStringLiteral("Temperatur 23 °C\n"));
    }

    // What a page saves replaces the chosen file only when the page closes
    // it after writing; until then, and on every other way out, the file is
    // as it was, byte for byte, and nothing else is left in its folder.
    void saveReplacesTheFileOnlyWhenClosed_data()
    {
        // Each row is one way a save can end. Only "closed after writing" may change the file; the
        // other five expect the old bytes.
        QTest::addColumn<QString>("ending");
        QTest::newRow("closed after writing") << QStringLiteral("closed");
        QTest::newRow("closed, nothing written") << QStringLiteral("unwritten");
        QTest::newRow("page gone") << QStringLiteral("page gone");
        QTest::newRow("bridge gone") << QStringLiteral("bridge gone");
        QTest::newRow("program killed") << QStringLiteral("killed");
        QTest::newRow("write failed, disk full") << QStringLiteral("disk full");
    }

    void saveReplacesTheFileOnlyWhenClosed()
    {
        QFETCH(QString, ending);
        // Each row has a folder of its own, "page gone" for example using save-page-gone, because
        // the folder's whole listing is compared at the end. The replacement works on a copy, as
        // ending itself is still needed.
        const QString folder = path(QStringLiteral("save-") + QString(ending).replace(QLatin1Char(' '), QLatin1Char('-')));
        std::unique_ptr<SmallDisk> disk;
        if (ending == QStringLiteral("disk full")) {
            // The small disk takes the place of the row's folder, so it has to be there before the
            // first file is written.
            disk = std::make_unique<SmallDisk>(folder, 64 * 1024);
            if (!disk->mounted())
                QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk->problem()));
        }
        // Succeeds as well when the folder already exists, as it does with the small disk.
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("stack.json"));
        const QByteArray old = "{\"fileType\":\"Stack Configuration\",\"data\":\"old\"}";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        // Mode 0640, deliberately set on the old file so that the check after a successful save
        // can tell whether the replacement kept it.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        // Hidden and system entries are listed too, so a temporary file with a leading dot would
        // not go unnoticed.
        const auto folderEntries = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); };
        // Compares raw bytes, unlike readAll(), which decodes the file as text first.
        const auto content = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        };
        const QString text = QStringLiteral("{\"fileType\":\"Stack Configuration\",\"data\":\"new °\"}");

        if (ending == QStringLiteral("killed")) {
            // The program dies between fopen and fclose.
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // The child works on its own copy of the bridge and uses no test macros: a failed
                // one would return from the test and let the child carry on with the rest of the
                // run. SIGKILL then ends it without destructors or flushing.
                const int handle = chooseAndOpen(file);
                if (handle >= 0)
                    comms->fwrite(handle, text);
                ::raise(SIGKILL);
                ::_exit(3);
            }
            int status = 0;
            // Waiting for the child makes sure it is dead before the file is examined. The check
            // of the signal below rules out a normal end, such as the exit with 3 that follows if
            // raise() returned.
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            const int handle = chooseAndOpen(file);
            QVERIFY(handle >= 0);
            QCOMPARE(content(), old); // opening changes nothing
            if (ending == QStringLiteral("disk full")) {
                // Filled only after the file was opened, so that opening succeeds and the lack of
                // space is met by the write.
                disk->fill(QStringLiteral("filler"));
                // Besides silencing the line, ignoreMessage() makes the test fail if the message
                // does not come, so both debug lines are required. They have to be announced
                // before the calls that print them.
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("save failed: No space left on device")));
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("not saved, a write failed")));
                // The text is 49 characters but 50 bytes in UTF-8, because the degree sign takes
                // two, so 100 copies ask for 5,000 bytes.
                QVERIFY(!comms->fwrite(handle, text.repeated(100)));
                QCOMPARE(comms->ferror(handle), QStringLiteral("Disk full"));
                // After a failed write the close reports false as well, so a page that looks only
                // at the result of the close still learns that nothing was saved.
                QVERIFY(!comms->fclose(handle));
            } else if (ending == QStringLiteral("unwritten")) {
                // Closing without a write reports false and keeps the old file; it is not replaced
                // by an empty one.
                QVERIFY(!comms->fclose(handle));
            } else {
                // Written in two parts, split after 20 characters, to show that the pieces are
                // collected in order and that the target stays old in between.
                QVERIFY(comms->fwrite(handle, text.left(20)));
                QVERIFY(comms->fwrite(handle, text.mid(20)));
                QCOMPARE(content(), old);
                if (ending == QStringLiteral("closed"))
                    QVERIFY(comms->fclose(handle));
                else if (ending == QStringLiteral("page gone"))
                    comms->abandonSaves();
                else
                    comms.reset();
                // In the "bridge gone" row comms is null, and the first half of the condition
                // prevents the call. In the other two the handle must have stopped working,
                // whether closed or abandoned.
                QVERIFY(!comms || !comms->fwrite(handle, text));
            }
        }
        if (ending == QStringLiteral("closed")) {
            QCOMPARE(content(), text.toUtf8());
            // Qt reports the owner's rights twice, in the Owner bits (0xF000) and in the User bits
            // (0x0F00). The mask drops the first group and leaves 0x0640, which matches the mode
            // set above.
            QCOMPARE(QFile::permissions(file) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup);
        } else {
            QCOMPARE(content(), old);
        }
        // Only the target itself may remain. With the small disk the filler is expected too, and
        // first, because entryList() sorts by name.
        QStringList expected{QStringLiteral("stack.json")};
        if (disk)
            expected.prepend(QStringLiteral("filler"));
        QCOMPARE(folderEntries(), expected);
    }

    // A log on a full disk: the record that does not fit is lost whole (the
    // file ends on the last whole record), the page hears why and the
    // debug line gives the system's reason; once there is room again the
    // next record follows the last whole one.
    void logOnAFullDiskLosesWholeRecords()
    {
        SmallDisk disk(path(QStringLiteral("small")), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
        const QString file = QDir(disk.folder()).filePath(QStringLiteral("run.log"));
        {
            QFile filler(QDir(disk.folder()).filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            // Takes 16,384 of the 65,536 bytes. Removing it later is what makes room again without
            // touching the log.
            QCOMPARE(filler.write(QByteArray(16 * 1024, 'f')), qint64(16 * 1024));
        }
        dialogs->files.push_back(file);
        comms->save_file_dialog(QStringLiteral("Record"), QString(), QString(), QString());
        const int handle = comms->fopen_log(file);
        QVERIFY(handle >= 0);
        // Each record is 10,000 bytes: 9,999 equal letters and a line end. A different letter per
        // record shows which ones made it into the file.
        const auto record = [](char c) { return QString(9999, QLatin1Char(c)) + QLatin1Char('\n'); };
        QString expected;
        // After these four, 56,384 bytes are taken and at most 9,152 are left, which is less than
        // the 10,000 the next record needs.
        for (char c : {'a', 'b', 'c', 'd'}) { // 40,000 bytes beside 16 KiB of 64 KiB
            QVERIFY(comms->fwrite(handle, record(c)));
            expected += record(c);
        }
        for (char c : {'e', 'f'}) { // the first fits in part only, the second not at all
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("record lost: No space left on device")));
            QVERIFY(!comms->fwrite(handle, record(c)));
            QCOMPARE(comms->ferror(handle), QStringLiteral("Disk full"));
            // Expected is not extended for a lost record, so the part of "e" that did fit must
            // have been taken out again.
            QCOMPARE(readAll(file), expected);
        }
        QVERIFY(QFile::remove(QDir(disk.folder()).filePath(QStringLiteral("filler"))));
        // The same handle goes on without being reopened: a failed record does not end the log,
        // whereas a failed write makes a save fail for good.
        QVERIFY(comms->fwrite(handle, record('g')));
        expected += record('g');
        QCOMPARE(readAll(file), expected);
        QVERIFY(comms->fclose(handle));
    }

    // A page may open for writing only files the user chose in the save
    // dialog: any other path, or one from the open dialog, is refused and
    // left untouched.
    void fopenRefusesFilesNotChosen()
    {
        const QString victim = path(QStringLiteral("precious.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        // This path has not been through any dialog yet.
        QCOMPARE(comms->fopen(victim), -1);
        dialogs->files.push_back(victim);
        comms->open_file_dialog(QString(), QString(), QString(), QString());
        // The path is now known from a dialog, but from the open dialog, which does not permit
        // writing.
        QCOMPARE(comms->fopen(victim), -1);
        // The content is checked as well as the handles, since a refused call that had already
        // emptied the file would also return -1.
        QCOMPARE(readAll(victim), QStringLiteral("keep me"));
        QCOMPARE(comms->fopen(QString()), -1);
        // Chosen, but its folder is missing: cannot be opened.
        QCOMPARE(chooseAndOpen(path(QStringLiteral("no/such/folder.log"))), -1);
    }

    void portsJson_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("expected");
        // The text is compared to the letter, including the blank after each comma outside the
        // names and the baud rate given as a string, not as a number.
        QTest::newRow("ordinary names")
            << QStringList{QStringLiteral("<None>"), QStringLiteral("COM10"), QStringLiteral("COM3")}
            << QStringLiteral("COM3") << 115200
            << QStringLiteral("{\"selected\":\"COM3\", \"baudrate\":\"115200\", \"ports\":[\"<None>\", \"COM10\", \"COM3\"]}");
        QTest::newRow("no ports") << QStringList{} << QStringLiteral("<None>") << 9600
                                  << QStringLiteral("{\"selected\":\"<None>\", \"baudrate\":\"9600\", \"ports\":[]}");
        // Quotes and backslashes in a name have to be escaped, both in the selected name and in
        // the list. Angle brackets stay as they are.
        QTest::newRow("names needing escapes")
            << QStringList{QStringLiteral("<None>"), QStringLiteral("my \"port\""), QStringLiteral("C:\\pipe")}
            << QStringLiteral("my \"port\"") << 0
            << QStringLiteral("{\"selected\":\"my \\\"port\\\"\", \"baudrate\":\"0\", "
                              "\"ports\":[\"<None>\", \"my \\\"port\\\"\", \"C:\\\\pipe\"]}");
    }

    void portsJson()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, selected);
        QFETCH(int, baudRate);
        QFETCH(QString, expected);
        const QString text = HtmlComms::portsJson(ports, selected, baudRate);
        QCOMPARE(text, expected);

        // Whatever the names, the page can parse it back.
        QJsonParseError error;
        // The comparison above fixes the layout; this second pass checks the meaning, by parsing
        // the text and getting back the same names and rate.
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(QStringLiteral("selected")).toString(), selected);
        QCOMPARE(object.value(QStringLiteral("baudrate")).toString(), QString::number(baudRate));
        QStringList parsed;
        for (const QJsonValue& value : object.value(QStringLiteral("ports")).toArray())
            parsed << value.toString();
        QCOMPARE(parsed, ports);
    }

    // What is behind each port follows as one more member, only when it
    // tells more than the names; the members before it stay as they were.
    void portsJsonWithDescriptions_data()
    {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QString>("added");
        const QString dash = QStringLiteral(" \u2014 ");
        // The list runs parallel to the ports, so the entry without a port behind it gets an empty
        // string to keep the positions. arg() puts the dash in both places marked %1.
        QTest::newRow("a simulator and an adapter")
            << QStringList{QString(), QStringLiteral("COM201") + dash + QStringLiteral("module simulator"),
                           QStringLiteral("COM33") + dash + QStringLiteral("FTDI FT232R USB UART (A1B2C3)")}
            << QStringLiteral(", \"descriptions\":[\"\", \"COM201%1module simulator\", \"COM33%1FTDI FT232R USB UART (A1B2C3)\"]")
                   .arg(dash);
        // An empty description, or one that only repeats the port's name, adds nothing. When that
        // holds for the whole list, the member is left out.
        QTest::newRow("nothing to tell") << QStringList{QString(), QStringLiteral("COM201"), QStringLiteral("COM33")}
                                         << QString();
        QTest::newRow("none given") << QStringList{} << QString();
    }

    void portsJsonWithDescriptions()
    {
        QFETCH(QStringList, descriptions);
        QFETCH(QString, added);
        const QStringList ports{QStringLiteral("<None>"), QStringLiteral("COM201"), QStringLiteral("COM33")};
        const QString plain = HtmlComms::portsJson(ports, QStringLiteral("COM201"), 115200);
        const QString text = HtmlComms::portsJson(ports, QStringLiteral("COM201"), 115200, descriptions);
        // The expected text is the plain one with its closing brace cut off, the new member added
        // and the brace put back. With nothing added, the two texts have to be identical.
        QCOMPARE(text, plain.left(plain.size() - 1) + added + QLatin1Char('}'));
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("ports")).toArray().size(), ports.size());
        if (!added.isEmpty())
            QCOMPARE(object.value(QStringLiteral("descriptions")).toArray().at(1).toString(), descriptions.at(1));
    }

    void requestSettingWithoutModule()
    {
        // No module has been connected in this test, so the answer is an empty string.
        QCOMPARE(comms->request_setting(QStringLiteral("local_video_name_1")), QString());
    }

    // Both directions of the module connections, and that disconnecting
    // undoes them.
    void moduleConnections()
    {
        auto descriptor = std::make_shared<ModuleDescriptor>();
        descriptor->name = QStringLiteral("372-KMX");
        descriptor->type = Module372KMX::DeviceKind;
        // The 7 given here is the number that the setProperty signals below carry.
        Module372KMX module(descriptor, 7);
        comms->connectModule(&module);

        QSignalSpy ports(comms.get(), &HtmlComms::ports_updated);
        QSignalSpy board(comms.get(), &HtmlComms::board_status);
        QSignalSpy port(comms.get(), &HtmlComms::port_status);
        QSignalSpy info(comms.get(), &HtmlComms::info_msg);
        QSignalSpy executed(comms.get(), &HtmlComms::cmd_executed);
        QSignalSpy replies(comms.get(), &HtmlComms::replyrecvd);
        QSignalSpy results(comms.get(), &HtmlComms::updatemoduledata);

        // The module's signals are emitted by hand, so what the bridge passes on is tested without
        // a serial port or a real device.
        emit module.portsUpdated({QStringLiteral("<None>"), QStringLiteral("COM4")}, QStringLiteral("COM4"), 57600);
        emit module.boardStatusUpdated(EBoardStatus::Unavailable);
        emit module.portStatus(EPortStatus::Invalid, QStringLiteral("COM4"));
        emit module.showInfoMsg(QStringLiteral("Command Timed Out"));
        emit module.datarecvd(QStringLiteral("372-KMX\r\nv 38 00 0100\r\n00 "));
        emit module.readrecvd(QStringLiteral("COMMAND SUCCESSFUL"));
        std::string command = "v 40 00 0100\r\n";
        std::string portName = "COM4";
        // The signal carries a pointer to the std::string and the size of that object, not the
        // length of its text. The pointer is to a local variable, so the receiver has to use it
        // during the emit.
        emit module.setProperty(7, console::PropCommand, sizeof(command), &command);
        emit module.setProperty(7, console::PropPortName, sizeof(portName), &portName); // not a command

        QCOMPARE(ports.count(), 1);
        QCOMPARE(ports.at(0).at(0).toString(), HtmlComms::portsJson({QStringLiteral("<None>"), QStringLiteral("COM4")},
                                                                   QStringLiteral("COM4"), 57600));
        // The page gets plain numbers: Unavailable arrives as 4, and Invalid in the next line as
        // 3. Renumbering either enumeration would change what pages receive.
        QCOMPARE(board.at(0).at(0).toInt(), 4);
        QCOMPARE(port.at(0).at(0).toInt(), 3);
        QCOMPARE(port.at(0).at(1).toString(), QStringLiteral("COM4"));
        QCOMPARE(info.at(0).at(0).toString(), QStringLiteral("Command Timed Out"));
        // Two properties were set, but only the command is announced; the port name must not
        // appear as an executed command.
        QCOMPARE(executed.count(), 1);
        QCOMPARE(executed.at(0).at(0).toString(), QStringLiteral("v 40 00 0100\r\n"));
        QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("372-KMX\r\nv 38 00 0100\r\n00 "));
        QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("COMMAND SUCCESSFUL"));

        // From here on the other direction: calls from the page have to reach the connected
        // module.
        comms->screenIsKMX(true);
        QVERIFY(module.screenFlag());
        comms->update_setting(QStringLiteral("local_video_name_1"), QStringLiteral("Camera 1"));
        QCOMPARE(comms->request_setting(QStringLiteral("local_video_name_1")),
                 module.onSettingRequested(QStringLiteral("local_video_name_1")));
        comms->update_port_baudrate(QStringLiteral("38400"));
        QCOMPARE(module.settings->baudrate, 38400);

        // After this neither direction may work. The info count stays at 1, the screen flag stays
        // true although false is sent, and the baud rate stays 38400 although 9600 is sent.
        comms->disconnectModule();
        emit module.showInfoMsg(QStringLiteral("after"));
        QCOMPARE(info.count(), 1);
        comms->screenIsKMX(false);
        QVERIFY(module.screenFlag());
        comms->update_port_baudrate(QStringLiteral("9600"));
        QCOMPARE(module.settings->baudrate, 38400);
    }

    void dialogFolders_data()
    {
        QTest::addColumn<QString>("stored");  // under the key before the call
        QTest::addColumn<QString>("dirArg");
        QTest::addColumn<QString>("expected"); // start folder given to the dialog
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString tmp = QDir::tempPath();
        QTest::newRow("documents") << QString() << QString() << documents;
        QTest::newRow("stored folder") << tmp << QString() << tmp;
        // A folder passed by the page goes before the one stored under the key.
        QTest::newRow("existing folder wins") << documents << tmp << tmp;
        // A name without a folder does not replace the stored folder but is appended to it, so the
        // dialog opens there with the name filled in.
        QTest::newRow("bare name pre-selected in the stored folder")
            << tmp << QStringLiteral("snapshot.json") << tmp + QStringLiteral("/snapshot.json");
    }

    void dialogFolders()
    {
        QFETCH(QString, stored);
        QFETCH(QString, dirArg);
        QFETCH(QString, expected);
        QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
        if (!stored.isEmpty())
            settings.setValue(QStringLiteral("dialogs/logging"), stored);
        // Writes the value out before the bridge reads the settings through an object of its own.
        settings.sync();

        // The folder "sub" is never created; the path is only what the scripted user answers.
        const QString chosen = path(QStringLiteral("sub/chosen.json"));
        dialogs->files.push_back(chosen);
        QCOMPARE(comms->save_file_dialog(QStringLiteral("Save File"), QStringLiteral("Data (*.json)"), dirArg,
                                         QStringLiteral("logging")),
                 chosen);
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(dialogs->calls[0].caption, QStringLiteral("Save File"));
        QCOMPARE(dialogs->calls[0].filter, QStringLiteral("Data (*.json)"));
        QCOMPARE(dialogs->calls[0].folder, expected);

        settings.sync();
        // What is remembered is the folder of the chosen file, not the file, and it replaces the
        // value stored before the call.
        QCOMPARE(settings.value(QStringLiteral("dialogs/logging")).toString(), path(QStringLiteral("sub")));
    }

    void dialogWithoutKeyStoresNothing()
    {
        // One file for two dialogs: the first call gets a file but has no key to store its folder
        // under, the second has a key but finds the queue empty and counts as cancelled. Neither
        // may leave an entry.
        dialogs->files.push_back(path(QStringLiteral("x.json")));
        comms->open_file_dialog(QString(), QString(), QString(), QString());
        comms->open_file_dialog(QString(), QString(), QString(), QStringLiteral("never")); // cancelled
        QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
        settings.beginGroup(HtmlComms::DialogsGroup);
        QCOMPARE(settings.childKeys(), QStringList());
    }

    void getTextFile()
    {
        const QString file = path(QStringLiteral("snapshot.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("{\"fileType\":\"Data Snapshot: KMX\", \"note\":\"µ\"}\r\n").toUtf8());
        }
        QSignalSpy names(comms.get(), &HtmlComms::updateFileName);
        // Two files for three calls: the first is read, the second does not exist, and the third
        // finds no answer left.
        dialogs->files = {file, path(QStringLiteral("missing.json"))};
        QCOMPARE(comms->get_text_file(QString(), QString(), QString(), QString()),
                 QStringLiteral("{\"fileType\":\"Data Snapshot: KMX\", \"note\":\"µ\"}\r\n"));
        QCOMPARE(comms->get_text_file(QString(), QString(), QString(), QString()), QString()); // unreadable
        QCOMPARE(comms->get_text_file(QString(), QString(), QString(), QString()), QString()); // cancelled
        // The name is announced for each call, even when no text comes back: the missing file is
        // still named, and a cancelled dialog gives an empty name.
        QCOMPARE(names.count(), 3);
        QCOMPARE(names.at(0).at(0).toString(), file);
        QCOMPARE(names.at(1).at(0).toString(), path(QStringLiteral("missing.json")));
        QCOMPARE(names.at(2).at(0).toString(), QString());
    }

    void messageBoxes()
    {
        // Used up in order by the two questions; the alert needs no answer and reports "true".
        dialogs->answers = {true, false};
        QCOMPARE(comms->confirm_dialog(QStringLiteral("WARNING"), QStringLiteral("Proceed?")), QStringLiteral("true"));
        QCOMPARE(comms->confirm_dialog(QStringLiteral("WARNING"), QStringLiteral("Proceed?")), QStringLiteral("false"));
        QCOMPARE(comms->alert_dialog(QStringLiteral("ERROR"), QStringLiteral("No valid data found")),
                 QStringLiteral("true"));
        QCOMPARE(dialogs->calls.size(), std::size_t(3));
        QCOMPARE(dialogs->calls[2].kind, QStringLiteral("alert"));
        QCOMPARE(dialogs->calls[2].caption, QStringLiteral("ERROR"));
        // The script's record has no field of its own for a message, so the text of a box is found
        // under folder.
        QCOMPARE(dialogs->calls[2].folder, QStringLiteral("No valid data found"));
        QCOMPARE(dialogs->calls[0].parent, static_cast<QWidget*>(host.get())); // on the main window
    }

    // The real boxes show a page's title and text exactly as given: as
    // plain text, so markup is neither rendered nor able to load anything.
    void pageDialogsShowPlainText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("confirm") << QStringLiteral("confirm");
        QTest::newRow("alert") << QStringLiteral("alert");
    }

    void pageDialogsShowPlainText()
    {
        QFETCH(QString, kind);
        const QString title = QStringLiteral("RESET <i>STATISTICS</i>");
        const QString text = QStringLiteral("<b>Are you sure?</b><img src=\"file:///etc/hostname\">");
        // The host is the parent of the real boxes, so it is shown before one of them opens.
        host->show();
        QString shownTitle;
        QString shownText;
        // AutoText is the value the checks must not find: if the box or its label is never
        // examined, the test fails instead of passing by accident.
        Qt::TextFormat boxFormat = Qt::AutoText;
        Qt::TextFormat labelFormat = Qt::AutoText;
        QTimer answer;
        // confirm() and alert() do not return until the box is closed, so the answer has to come
        // from a timer that fires while the box is open. Until a message box is active the handler
        // just returns and tries again 20 ms later.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            shownTitle = box->windowTitle();
            shownText = box->text();
            boxFormat = box->textFormat();
            // This is the object name Qt gives to the label inside the box. Its format is checked
            // as well because the label is what actually draws the text.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                labelFormat = label->textFormat();
            box->button(kind == QLatin1String("confirm") ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        answer.start(20);
        // Hides the member of the same name: these are the real dialogs, not the scripted ones.
        PageDialogs dialogs;
        if (kind == QLatin1String("confirm"))
            QVERIFY(dialogs.confirm(host.get(), title, text));
        else
            dialogs.alert(host.get(), title, text);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, text);
        QCOMPARE(boxFormat, Qt::PlainText);
        QCOMPARE(labelFormat, Qt::PlainText);
    }

    // A page can hand the module only a port name the console accepts: the
    // no-port entry or one of the module's ports. Anything else (a name with
    // a NUL, a port that is not there) is refused and the page is told.
    void portSelectionOnlyAcceptedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a listed port") << QStringLiteral("COM7") << true;
        QTest::newRow("no port") << QStringLiteral("<None>") << true;
        // The length has to be given: with 6 the string keeps the NUL and the x, while without it
        // the text would end at the NUL and become "COM7", which is an accepted name.
        QTest::newRow("a NUL after a listed port") << QString::fromUtf16(u"COM7\u0000x", 6) << false;
        QTest::newRow("a NUL alone") << QString(QChar(0)) << false;
        QTest::newRow("a port that is not there") << QStringLiteral("COM9") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void portSelectionOnlyAcceptedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        auto descriptor = std::make_shared<ModuleDescriptor>();
        descriptor->name = QStringLiteral("372-KMX");
        descriptor->type = Module372KMX::DeviceKind;
        Module372KMX module(descriptor, 7);
        module.setPorts({QStringLiteral("<None>"), QStringLiteral("COM7")});
        if (name == QLatin1String("<None>"))
            module.onSetSerialPort(QStringLiteral("COM7")); // so that <None> is a change
        comms->connectModule(&module);
        // Remembered before the call, so that a refused name can be shown to leave the port as it
        // was.
        const std::string before = module.settings->port;
        QSignalSpy selected(comms.get(), &HtmlComms::portSelected);
        QSignalSpy info(comms.get(), &HtmlComms::info_msg);

        comms->update_port_selection(name);
        // Exactly one of the two signals is expected: portSelected for an accepted name, info_msg
        // for a refused one.
        QCOMPARE(selected.count(), accepted ? 1 : 0);
        QCOMPARE(QString::fromStdString(module.settings->port), accepted ? name : QString::fromStdString(before));
        QCOMPARE(info.count(), accepted ? 0 : 1);
        if (!accepted)
            QVERIFY(info.at(0).at(0).toString().contains(QStringLiteral("is not available")));
        // The module is a local variable, so the bridge lets go of it before it is destroyed.
        comms->disconnectModule();
    }

    // A project holding text that a project file cannot store is not taken
    // for unchanged: the save says it failed, and the file stays as it was.
    void unsavableProjectSaysSo()
    {
        MemorySaveObject saveObject;
        auto projectDialogs = std::make_shared<ScriptedProjectDialogs>();
        host->projects = std::make_shared<AppProjects>(dir.path());
        host->projects->setDialogs(projectDialogs);
        host->projects->registerSaveObject(&saveObject);
        saveObject.content.put("port", "COM7");
        // A first save with ordinary text writes the file whose bytes are the reference for the
        // failed save later on.
        QVERIFY(host->projects->saveProjectFile(host->projects->currentFile(), false));
        const QString file = host->projects->currentFile();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        saved.close();
        QVERIFY(projectDialogs->messages.empty());

        // The explicit length of 6 keeps the NUL and the x; taken from the literal alone, the
        // string would end after "COM7" and equal the value already saved.
        saveObject.content.put("port", std::string("COM7\0x", 6));
        // "false" asks for a save without a question, so the one message counted next is the
        // failure.
        comms->save_project(QStringLiteral("false"));
        QCOMPARE(projectDialogs->messages.size(), std::size_t(1));
        QCOMPARE(projectDialogs->messages.front().title, QStringLiteral("Save Failed"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        host->projects.reset();
    }

    // What a page says about its command list: the relocks it names are
    // sent to the module when the list is cut short, never when it ends.
    void commandListRelocks()
    {
        auto descriptor = std::make_shared<ModuleDescriptor>();
        descriptor->name = QStringLiteral("372-KMX");
        descriptor->type = Module372KMX::DeviceKind;
        Module372KMX module(descriptor, 7);
        comms->connectModule(&module);
        // execcmd is the signal by which the bridge sends a command, so its count shows how many
        // relocks went out.
        QSignalSpy sent(comms.get(), &HtmlComms::execcmd);

        QVERIFY(!comms->commandListRunning());
        // The argument is a JSON array of commands. The doubled backslashes leave JSON escapes in
        // the text, which become the real line end only when it is parsed.
        comms->begin_command_list(QStringLiteral("[\"w 43 01 00 06\\r\\n\"]"));
        QVERIFY(comms->commandListRunning());
        comms->end_command_list();
        QVERIFY(!comms->commandListRunning());
        // The list has ended properly, so its relocks are forgotten and a later abandon has
        // nothing to send.
        comms->abandonCommandList();
        QCOMPARE(sent.count(), 0);

        comms->begin_command_list(QStringLiteral("[\"w 43 01 00 06\\r\\n\"]"));
        // Begun while the first list is still running, so the relocks of both are kept. The 43
        // command is named twice but sent once, and the order is that of first mention: 43, then
        // 4B.
        comms->begin_command_list(QStringLiteral("[\"w 4B 01 00 06\\r\\n\", \"w 43 01 00 06\\r\\n\"]"));
        comms->abandonCommandList();
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("w 43 01 00 06\r\n"));
        QCOMPARE(sent.at(1).at(0).toString(), QStringLiteral("w 4B 01 00 06\r\n"));
        QVERIFY(!comms->commandListRunning());

        // Switching to another module cuts a running list short too.
        comms->begin_command_list(QStringLiteral("[\"w 43 01 00 06\\r\\n\"]"));
        // The relock has to go out before the connection is undone, which is why the count rises
        // from 2 to 3 here.
        comms->disconnectModule();
        QCOMPARE(sent.count(), 3);
        QVERIFY(comms->settleCommandList(0, 0));
    }

    void showDirectory()
    {
        UrlRecorder recorder;
        // Sends file addresses to the recorder, so no file manager opens during the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const QString file = path(QStringLiteral("shown.log"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        comms->show_directory(file);
        comms->show_directory(dir.path());
        // Three calls but two addresses: a file leads to its folder, a folder to itself, and a
        // path that does not exist to nothing.
        comms->show_directory(path(QStringLiteral("no-such-file.log")));
        // The handler refers to the local recorder, so it is removed before that goes out of
        // scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The temporary folder may be reached through a symbolic link, so the comparison uses the
        // resolved path. For the folder shown directly, the recorded address is resolved first as
        // well.
        const QString canonical = QDir(dir.path()).canonicalPath();
        QCOMPARE(recorder.urls.size(), 2);
        QCOMPARE(recorder.urls.at(0), QUrl::fromLocalFile(canonical));
        QCOMPARE(QDir(recorder.urls.at(1).toLocalFile()).canonicalPath(), canonical);
    }
};

// Creates the QApplication that the widgets and message boxes need and runs the tests. The moc
// file is included after it because the classes with Q_OBJECT are defined in this source file, not
// in a header.
QTEST_MAIN(HtmlCommsTest)
#include "htmlcomms_test.moc"
