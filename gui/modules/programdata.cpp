#include "programdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

const QString ProgramData::InstalledPath = QStringLiteral(VAREN_INSTALLED_DATA_PATH);

QString ProgramData::directoryFor(const QString& executableDir)
{
    const QFileInfo installed(QDir(executableDir).filePath(InstalledPath));
    if (installed.isDir())
        return QDir::cleanPath(installed.absoluteFilePath());
    return executableDir;
}

QString ProgramData::directory()
{
    return directoryFor(QCoreApplication::applicationDirPath());
}
