// Project settings in the project tree, and the translation loader.

#include "apptranslator.h"
#include "projectsettings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtTest>

#include <boost/property_tree/ptree.hpp>

namespace pt = boost::property_tree;

namespace {

// Counts the language changes the application posts to its objects.
class LanguageWatch : public QObject {
public:
    int changes = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        // Returning false passes the event on to its receiver, so watching does not alter what the
        // application does.
        return false;
    }
};

} // namespace

// Each test slot builds its own settings, tree or translator, so none depends on what an earlier
// slot left behind.
class ProjectSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void writesTheSoundFlagInWords()
    {
        ProjectSettings settings;
        QVERIFY(settings.soundEnabled());
        pt::ptree project;
        project.put("project_settings.old", "gone");
        QVERIFY(settings.write(project));
        QCOMPARE(project.get<std::string>("project_settings.sound"), std::string("true"));
        QVERIFY(!project.get_child("project_settings").get_child_optional("old")); // replaced, not merged
        // get_child finds just the first node of a name; the count of 1 also rules out a second
        // node appended beside the old one.
        QCOMPARE(project.count("project_settings"), std::size_t(1));

        // This write goes into the tree that already holds "true", so it checks overwriting the
        // settings' own earlier output.
        settings.setSoundEnabled(false);
        QVERIFY(settings.write(project));
        QCOMPARE(project.get<std::string>("project_settings.sound"), std::string("false"));

        // A new object starts with sound on, so false after the read must come from the tree, and
        // true after reset() is the default again.
        ProjectSettings reread;
        QVERIFY(reread.read(project));
        QVERIFY(!reread.soundEnabled());
        reread.reset();
        QVERIFY(reread.soundEnabled());
    }

    // In the rows to be understood, "before" is the opposite of "after", so a read that did
    // nothing would fail. In the "kept" rows both are equal, chosen so that a wrong guess shows:
    // "TRUE" starts from false, "off" from true, and a missing value starts from false because the
    // default is true.
    void readsWhatItUnderstandsAndKeepsTheRest_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<QString>("sound"); // "-" no "sound"; "--" no "project_settings"
        QTest::addColumn<bool>("after");
        QTest::newRow("true") << false << "true" << true;
        QTest::newRow("false") << true << "false" << false;
        QTest::newRow("digit 0") << true << "0" << false;
        QTest::newRow("digit 1") << false << "1" << true;
        QTest::newRow("word in capitals kept") << false << "TRUE" << false;
        QTest::newRow("other text kept") << true << "off" << true;
        QTest::newRow("empty kept") << false << "" << false;
        QTest::newRow("no sound kept") << false << "-" << false;
        QTest::newRow("no project settings kept") << false << "--" << false;
    }

    void readsWhatItUnderstandsAndKeepsTheRest()
    {
        QFETCH(bool, before);
        QFETCH(QString, sound);
        QFETCH(bool, after);
        pt::ptree project;
        project.put("modules", "");
        // The row "-" leaves an empty "project_settings" node, while "--" passes both branches and
        // creates no node at all.
        if (sound == QLatin1String("-"))
            project.put("project_settings", "");
        else if (sound != QLatin1String("--"))
            project.put("project_settings.sound", sound.toStdString());
        ProjectSettings settings;
        settings.setSoundEnabled(before);
        // The read must succeed in every row: unknown text or a missing node is no error, it just
        // leaves the flag alone.
        QVERIFY(settings.read(project));
        QCOMPARE(settings.soundEnabled(), after);
    }

    void translatorLoadsOnlyWhatExists()
    {
        LanguageWatch watch;
        // The filter goes in before the translator is built, so a language change made by the
        // constructor would count too.
        qApp->installEventFilter(&watch);
        AppTranslator translator({QStringLiteral("de"), QStringLiteral("fr")});
        QCOMPARE(AppTranslator::translationFile(QStringLiteral("de")), QStringLiteral(":/languages/VarenDiagnostics_de.qm"));
        // With two languages the valid indexes are 0 and 1; -1 lies below, 2 just past the end and
        // 7 well beyond. A true result from invokeMethod says only that the slot was found and
        // called, so isInstalled() has to show the effect.
        for (int index : {-1, 2, 7})
            QVERIFY(QMetaObject::invokeMethod(&translator, "onLanguageChanged", Q_ARG(int, index)));
        QVERIFY(!translator.isInstalled());
        // No translation is shipped: the lookup fails and nothing is installed.
        QVERIFY(QMetaObject::invokeMethod(&translator, "onLanguageChanged", Q_ARG(int, 1)));
        QVERIFY(!translator.isInstalled());
        // Posted events are delivered only when the loop runs, so without this the count could be
        // 0 too early.
        QCoreApplication::processEvents();
        QCOMPARE(watch.changes, 0);
        QCOMPARE(QCoreApplication::translate("AppProjects", "Save Project"), QStringLiteral("Save Project"));
        qApp->removeEventFilter(&watch);
    }
};

QTEST_MAIN(ProjectSettingsTest)
#include "projectsettings_test.moc"
