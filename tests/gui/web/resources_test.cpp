// The compiled-in resources the pages and the window rely on.

#include "modulecatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWebChannel>

class ResourcesTest : public QObject {
    Q_OBJECT

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // The client script is the one of the Qt WebChannel the program runs on.
    void webChannelScript()
    {
        QWebChannel keepLinked;
        const QByteArray script = read(QStringLiteral(":/html/scripts/qwebchannel.js"));
        QVERIFY(script.contains("QWebChannel"));
        QCOMPARE(script, read(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    }

    void fontAwesome_data()
    {
        QTest::addColumn<QString>("font");
        for (const char* name : {"FontAwesome.otf", "fontawesome-webfont.eot", "fontawesome-webfont.svg",
                                 "fontawesome-webfont.ttf", "fontawesome-webfont.woff", "fontawesome-webfont.woff2"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // The style sheet at qrc:/html/ names its fonts in qrc:/html/fonts/.
    void fontAwesome()
    {
        QFETCH(QString, font);
        const QByteArray css = read(QStringLiteral(":/html/font-awesome.css"));
        QVERIFY(css.contains(".fa-spin"));
        QVERIFY(!css.contains("../fonts/"));
        if (font != QLatin1String("FontAwesome.otf")) // the sheet names the web fonts only
            QVERIFY(css.contains("url('fonts/" + font.toLatin1()));
        QVERIFY(read(QStringLiteral(":/html/fonts/") + font).size() > 1000);
    }

    void windowIcon()
    {
        const QImage icon(QStringLiteral(":/icons/VarenLogo372.png.ico"));
        QVERIFY(!icon.isNull());
        QVERIFY(icon.width() >= 16 && icon.width() <= 256);
    }

    // What the build places beside the program (build/gui, seen from
    // build/tests/gui): the catalogue with both module types, their
    // pictures and the board choice page as home, and the help manual.
    void besideTheProgram()
    {
        const QString appDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../../gui")).absolutePath();
        const auto descriptors = ModuleCatalogue::read(appDir);
        QCOMPARE(descriptors.size(), std::size_t(2));
        const QStringList names{QStringLiteral("386-PBU"), QStringLiteral("372-KMX")};
        const int types[] = {3, 4};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(descriptors[i]->name, names[i]);
            QCOMPARE(descriptors[i]->type, types[i]);
            QVERIFY(!descriptors[i]->image.isNull());
            QCOMPARE(descriptors[i]->homepage, QStringLiteral("qrc:/html/board-select.html"));
            QCOMPARE(descriptors[i]->effectiveHomepage(), descriptors[i]->homepage);
        }
        const QByteArray manual = read(appDir + QStringLiteral("/help/3305-OPM-07712.pdf"));
        QVERIFY(manual.startsWith("%PDF-"));
        QVERIFY(manual.size() > 10000);
    }

    void boardChoicePage()
    {
        const QString page = QString::fromUtf8(read(QStringLiteral(":/html/board-select.html")));
        QVERIFY(page.contains(QStringLiteral("Select your Board")));
        QCOMPARE(page.count(QStringLiteral("class=\"board-selector\"")), 2);
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
