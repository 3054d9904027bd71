/*
 * Reads and writes the tool's text files and turns whatever goes wrong into a Failure that names
 * the path or carries the caller's own wording. Reading limits the size and checks the JSON shape
 * before the text reaches a parser. checkWritable() lets a caller find a bad target before long
 * work, and write() does the saving.
 */
#include "textfile.h"

#include "cliprogram.h"
#include "jsonshape.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

namespace varencli {

namespace {

// Far above the largest snapshot (every page of every memory space, about 1 MiB).
constexpr qint64 MaxBytes = qint64(64) << 20;

QString qpath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

} // namespace

std::string TextFile::read(const std::string& path)
{
    const QFileInfo info(qpath(path));
    if (!info.exists())
        throw Failure(ExitFileRefused, path + ": " + std::strerror(ENOENT));
    if (info.isDir())
        throw Failure(ExitFileRefused, path + ": " + std::strerror(EISDIR));
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ExitFileRefused, path + ": " + file.errorString().toStdString());
    // One byte above the limit is enough to tell a file that is too large without reading the
    // rest: 67108864 bytes pass, 67108865 do not.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw Failure(ExitFileRefused, path + ": " + file.errorString().toStdString());
    if (bytes.size() > MaxBytes)
        throw Failure(ExitFileRefused, path + ": larger than 64 MiB, which no snapshot or stack configuration is");
    // Bytes that are not valid UTF-8 become replacement characters, so the callers get valid
    // UTF-8.
    std::string text = QString::fromUtf8(bytes).toStdString();
    // Before any parser: a shape that would overflow one is refused here.
    const std::string shape = JsonShape::check(text);
    if (!shape.empty())
        throw Failure(ExitFileRefused, path + ": " + shape);
    return text;
}

// Only looks and creates nothing, so write() can still fail later.
void TextFile::checkWritable(const std::string& path, const std::string& failureText)
{
    const QFileInfo info(qpath(path));
    if (info.isDir())
        throw Failure(ExitFileRefused, failureText + ": " + std::strerror(EISDIR));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        throw Failure(ExitFileRefused, failureText + ": " + std::strerror(ENOENT));
    if (!folder.isWritable() || (info.exists() && !info.isWritable()))
        throw Failure(ExitFileRefused, failureText + ": " + std::strerror(EACCES));
}

void TextFile::write(const std::string& path, const std::string& text, const std::string& failureText)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(qpath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Failure(ExitFileRefused, failureText + ": " + file.errorString().toStdString());
    const QByteArray bytes = QByteArray::fromStdString(text);
    // Cleared so that an error left by some earlier call is not given as the reason.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        // The system's reason where Qt has none of its own.
        const std::string reason = errno != 0 ? std::strerror(errno) : file.errorString().toStdString();
        throw Failure(ExitFileRefused, failureText + ": " + reason);
    }
}

// Returns the Failure for the caller to throw. A message that already starts with a space gets no
// second one.
Failure TextFile::refused(const std::string& path, const std::string& message)
{
    return Failure(ExitFileRefused, path + ":" + (message.rfind(' ', 0) == 0 ? "" : " ") + message);
}

} // namespace varencli
