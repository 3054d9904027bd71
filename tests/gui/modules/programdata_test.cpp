// The program's data folder: the installed one beside bin/ when it is there,
// else the executable's own folder (the build tree), on real folders.

#include "programdata.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class ProgramDataTest : public QObject {
    Q_OBJECT

private slots:
    void choosesTheFolder_data()
    {
        QTest::addColumn<QString>("made");     // under the prefix: a folder, or "file:" a file
        QTest::addColumn<QString>("expected"); // under the prefix
        QTest::newRow("installed") << "share/varen-diagnostics" << "share/varen-diagnostics";
        QTest::newRow("build tree") << "" << "bin";
        QTest::newRow("other share folder only") << "share/other" << "bin";
        QTest::newRow("a file of that name") << "file:share/varen-diagnostics" << "bin";
    }

    void choosesTheFolder()
    {
        QFETCH(QString, made);
        QFETCH(QString, expected);
        static int round = 0;
        const QString prefix = QDir::homePath() + QStringLiteral("/prefix%1").arg(++round);
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
        if (made.startsWith(QLatin1String("file:"))) {
            const QString path = prefix + QLatin1Char('/') + made.mid(5);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (!made.isEmpty()) {
            QVERIFY(QDir().mkpath(prefix + QLatin1Char('/') + made));
        }
        QCOMPARE(ProgramData::directoryFor(prefix + QStringLiteral("/bin")), prefix + QLatin1Char('/') + expected);
    }

    void theBuildTreeIsItsOwn()
    {
        // This test runs from the build tree, where nothing is installed.
        QCOMPARE(ProgramData::directory(), QCoreApplication::applicationDirPath());
    }
};

QTEST_GUILESS_MAIN(ProgramDataTest)
#include "programdata_test.moc"
