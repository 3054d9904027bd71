// extract-qwebchannel OUTPUT
//
// Writes the web-channel client script that Qt WebChannel carries among its
// own resources to OUTPUT. Exit status 0 on success.

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QWebChannel>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: extract-qwebchannel OUTPUT\n");
        return 2;
    }
    // Using the library keeps it linked, and with it the resources it registers.
    QWebChannel channel;

    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "extract-qwebchannel: the installed Qt WebChannel carries no qwebchannel.js\n");
        return 1;
    }
    const QByteArray content = script.readAll();
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (content.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        std::fprintf(stderr, "extract-qwebchannel: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
