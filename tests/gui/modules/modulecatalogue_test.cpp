// The module type catalogue: where it is read from, how its paths are
// resolved, the built-in fallback, and the page a view falls back to.

#include "modulecatalogue.h"
#include "moduledescriptor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QtTest>

namespace {

// A failed QVERIFY marks the test as failed but returns only from this helper, so the calling test
// carries on. The file is closed, and so flushed, when `file` leaves scope, before the caller
// reads the folder.
void writeCatalogue(const QString& dir, const QByteArray& text)
{
    QVERIFY(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/moduledescriptors.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Turns each descriptor into "name:type" in list order, so that one comparison covers names, types
// and order. A descriptor without a name shows up as ":3".
QStringList namesOf(const std::vector<ModuleDescriptorPtr>& descriptors)
{
    QStringList names;
    for (const auto& d : descriptors)
        names << QStringLiteral("%1:%2").arg(d->name).arg(d->type);
    return names;
}

} // namespace

class ModuleCatalogueTest : public QObject {
    Q_OBJECT

    QString dir;

private slots:
    // QTest runs this before every test function and every data row. Each gets a folder with a new
    // number, so a row that expects no file cannot meet the catalogue an earlier row wrote.
    void init()
    {
        static int round = 0;
        dir = QDir::homePath() + QStringLiteral("/catalogue%1").arg(++round);
        QVERIFY(QDir().mkpath(dir));
    }

    void fallsBackToBuiltIns_data()
    {
        QTest::addColumn<QByteArray>("text"); // empty: no file at all
        QTest::newRow("absent") << QByteArray();
        // The text breaks off after a complete name. The result must still be the two built-ins,
        // not a list with the half-read module in it.
        QTest::newRow("malformed") << QByteArray("<modules><module><name>372-KMX</name></modu");
        // This is well-formed XML, but the module sits under another root element and must not be
        // picked up.
        QTest::newRow("no modules element") << QByteArray("<catalogue><module><type>4</type></module></catalogue>");
    }

    void fallsBackToBuiltIns()
    {
        QFETCH(QByteArray, text);
        if (!text.isEmpty())
            writeCatalogue(dir, text);
        const auto descriptors = ModuleCatalogue::read(dir);
        QCOMPARE(namesOf(descriptors), (QStringList{"386-PBU:3", "372-KMX:4"}));
        for (const auto& d : descriptors) {
            // Both built-ins carry this page, the 386-PBU one too.
            QCOMPARE(d->homepage, QStringLiteral("qrc:/html/372-KMX/system-status.html"));
            QVERIFY(d->shortcuts.empty());
        }
    }

    // An empty list is a valid answer from a catalogue that was read. Only a missing or unusable
    // one brings the built-ins back.
    void emptyModulesElementGivesNoDescriptors()
    {
        writeCatalogue(dir, "<?xml version=\"1.0\"?>\n<modules>\n</modules>\n");
        QVERIFY(ModuleCatalogue::read(dir).empty());
    }

    void readsEntriesAndResolvesPaths()
    {
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/images")));
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir + QStringLiteral("/images/kmx.png")));

        // Unknown elements stand between the modules and between the shortcuts, to show that they
        // are skipped without ending the list around them. The last two modules have no name, and
        // their types test the number parsing.
        writeCatalogue(dir, R"(<?xml version="1.0" encoding="utf-8"?>
<modules>
    <!-- an installer's note -->
    <module>
        <name>372-KMX</name>
        <image>images/kmx.png</image>
        <homepage>qrc:/html/board-select.html</homepage>
        <type>4</type>
        <shortcuts>
            <shortcut><name>Status</name><url>QRC:/html/x.html</url><image>:/icons/status.png</image></shortcut>
            <note>skipped</note>
            <shortcut><name>Manual</name><url>/opt/varen/manual.html</url><image>icons/manual.png</image></shortcut>
        </shortcuts>
    </module>
    <vendor>skipped</vendor>
    <module>
        <name>386-PBU</name>
        <homepage>pages/pbu.html</homepage>
    </module>
    <module>
        <type>seven</type>
    </module>
    <module><type> 4 </type></module>
</modules>
)");
        const auto descriptors = ModuleCatalogue::read(dir);
        // A missing type and one that is not a number both become 3, while the blanks around " 4 "
        // are ignored. A module without a name is kept.
        QCOMPARE(namesOf(descriptors), (QStringList{"372-KMX:4", "386-PBU:3", ":3", ":4"}));

        const ModuleDescriptor& kmx = *descriptors[0];
        // The size is that of the picture saved above, so it proves that "images/kmx.png" was
        // looked up under the catalogue's folder.
        QCOMPARE(kmx.image.size(), QSize(8, 6)); // loaded from the resolved relative path
        QCOMPARE(kmx.homepage, QStringLiteral("qrc:/html/board-select.html"));
        QCOMPARE(kmx.shortcuts.size(), std::size_t(2));
        QCOMPARE(kmx.shortcuts[0].name, QStringLiteral("Status"));
        QCOMPARE(kmx.shortcuts[0].url, dir + QStringLiteral("/QRC:/html/x.html")); // the prefix is case-sensitive
        QCOMPARE(kmx.shortcuts[0].image, QStringLiteral(":/icons/status.png"));    // a resource path is absolute
        QCOMPARE(kmx.shortcuts[1].url, QStringLiteral("/opt/varen/manual.html"));
        QCOMPARE(kmx.shortcuts[1].image, dir + QStringLiteral("/icons/manual.png"));

        const ModuleDescriptor& pbu = *descriptors[1];
        QVERIFY(pbu.image.isNull()); // no picture: an empty image
        QCOMPARE(pbu.homepage, dir + QStringLiteral("/pages/pbu.html"));
        QVERIFY(pbu.shortcuts.empty());
        QCOMPARE(descriptors[2]->name, QString());
    }

    void resolvePath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // "@" stands for the catalogue's directory
        QTest::newRow("qrc url") << "qrc:/html/a.html" << "qrc:/html/a.html";
        QTest::newRow("qrc in capitals") << "QRC:/html/a.html" << "@/QRC:/html/a.html";
        QTest::newRow("relative") << "images/a.png" << "@/images/a.png";
        QTest::newRow("absolute") << "/usr/share/a.png" << "/usr/share/a.png";
        QTest::newRow("resource") << ":/icons/a.png" << ":/icons/a.png";
    }

    void resolvePath()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // resolvePath works on the text alone, so neither the folder nor the files need to exist.
        // For the relative row, "@/images/a.png" becomes "/opt/varen/images/a.png" before the
        // comparison.
        QCOMPARE(ModuleCatalogue::resolvePath(value, QStringLiteral("/opt/varen")),
                 expected.replace(QLatin1Char('@'), QStringLiteral("/opt/varen")));
    }

    void pagesTheProgramDoesNotCarryFallBackToBoardSelect()
    {
        // One descriptor is reused with a new homepage each time, as effectiveHomepage works the
        // answer out from the current value.
        ModuleDescriptor descriptor;
        for (const QString& page : {QStringLiteral("qrc:/html/no-such-page.html"), QStringLiteral("/opt/pages/a.html"),
                                    QStringLiteral("http://example.com/"), QString()}) {
            descriptor.homepage = page;
            QCOMPARE(descriptor.effectiveHomepage(), QStringLiteral("qrc:/html/board-select.html"));
            QCOMPARE(descriptor.homepage, page); // the descriptor keeps what it was given
        }
        // The built-ins keep their page and fall back only while it is not carried.
        for (const auto& builtIn : ModuleCatalogue::builtIns()) {
            const bool carried = QFile::exists(QStringLiteral(":/html/372-KMX/system-status.html"));
            QCOMPARE(builtIn->effectiveHomepage(), carried ? builtIn->homepage : ModuleDescriptor::BoardSelectPage);
        }

        // Any page that is among the resources is kept.
        QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
        // The skip ends the function here, after the fallback checks above have already run.
        if (!it.hasNext())
            QSKIP("no resources linked into this program");
        const QString resource = it.next(); // ":/..."
        // The iterator gives a path such as ":/a/b.html", and putting "qrc" in front makes it the
        // URL "qrc:/a/b.html".
        descriptor.homepage = QStringLiteral("qrc") + resource;
        QCOMPARE(descriptor.effectiveHomepage(), descriptor.homepage);
        descriptor.homepage = QStringLiteral("qrc://") + resource.mid(1) + QStringLiteral("#top");
        QCOMPARE(descriptor.effectiveHomepage(), descriptor.homepage);
    }
};

QTEST_MAIN(ModuleCatalogueTest)
#include "modulecatalogue_test.moc"
