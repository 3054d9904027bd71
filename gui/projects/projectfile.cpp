#include "projectfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace pt = boost::property_tree;

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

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
    try {
        fromXml(bytes.toStdString(), tree);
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
