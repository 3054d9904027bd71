#pragma once

#include <QString>

// The folder of the program's own files: the module type catalogue, its
// pictures and the help manual. An installed program keeps them in
// <prefix>/share/varen-diagnostics, reached from its executable in
// <prefix>/bin as InstalledPath; in the build tree they lie beside the
// executable.
class ProgramData {
public:
    // From the executable's folder to the installed data folder,
    // "../share/varen-diagnostics" with the usual install directories.
    static const QString InstalledPath;

    // The folder for an executable in executableDir: InstalledPath from it
    // when that is a folder, else executableDir itself.
    static QString directoryFor(const QString& executableDir);

    // The folder for this program (its executable's folder, as
    // QCoreApplication::applicationDirPath() gives it).
    static QString directory();
};
