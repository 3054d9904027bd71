#include "projectfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace pt = boost::property_tree;

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The encoding named by the XML declaration at the start of bytes; empty
// when there is no declaration or it names none.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const int end = bytes.indexOf("?>");
    if (end < 0)
        return QByteArray();
    static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*([\"'])([A-Za-z][A-Za-z0-9._-]*)\\1"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(bytes.left(end)));
    return match.hasMatch() ? match.captured(2).toLatin1() : QByteArray();
}

} // namespace

bool ProjectFile::decode(const QByteArray& bytes, std::string& text, QString* error)
{
    // A byte order mark names the encoding before any declaration can.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr);
    QString name;
    if (!codec) {
        QByteArray declared = declaredEncoding(bytes);
        if (declared.isEmpty())
            declared = "UTF-8";
        name = QString::fromLatin1(declared);
        codec = QTextCodec::codecForName(declared);
        if (!codec) {
            setError(error, QStringLiteral("The file declares the encoding \"%1\", which is not supported.").arg(name));
            return false;
        }
    } else {
        name = QString::fromLatin1(codec->name());
    }
    QTextCodec::ConverterState state;
    const QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        // The first replacement character marks where the text went wrong.
        const int at = decoded.indexOf(QChar::ReplacementCharacter);
        const int line = (at < 0 ? decoded : decoded.left(at)).count(QLatin1Char('\n')) + 1;
        setError(error, QStringLiteral("The file is not valid %1 text: line %2 holds bytes that are not %1.")
                            .arg(name)
                            .arg(line));
        return false;
    }
    text = decoded.toStdString();
    return true;
}

std::string ProjectFile::toXml(const pt::ptree& tree)
{
    std::ostringstream stream;
    pt::write_xml(stream, tree, pt::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
    return stream.str();
}

void ProjectFile::fromXml(const std::string& text, pt::ptree& tree)
{
    std::istringstream stream(text);
    pt::ptree parsed;
    pt::read_xml(stream, parsed);
    tree.swap(parsed);
}

bool ProjectFile::read(const QString& path, pt::ptree& tree, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return false;
    }
    std::string text;
    if (!decode(bytes, text, error))
        return false;
    try {
        fromXml(text, tree);
    } catch (const pt::ptree_error& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

bool ProjectFile::write(const QString& path, const pt::ptree& tree, QString* error)
{
    std::string text;
    try {
        text = toXml(tree);
    } catch (const pt::ptree_error& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // A value XML cannot hold (a NUL character) would give a file that no
    // longer opens: refused, and the file on disk stays as it was.
    try {
        pt::ptree back;
        fromXml(text, back);
    } catch (const pt::ptree_error& e) {
        setError(error, QStringLiteral("The project holds text that a project file cannot store (%1)")
                            .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // Unbuffered, so a short write (a full disk, a file size limit) shows
    // here: the buffered path of QSaveFile can drop the rest of the buffer
    // on a short write and still commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 size = static_cast<qint64>(text.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 written = file.write(text.data() + done, size - done);
        if (written <= 0) {
            setError(error, file.errorString());
            file.cancelWriting();
            return false;
        }
        done += written;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}
