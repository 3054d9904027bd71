#pragma once

#include "moduledescriptor.h"

#include <QString>

#include <vector>

// Reads the module type catalogue "moduledescriptors.xml". A catalogue that
// is missing, cannot be parsed or has no "modules" element gives the two
// built-in descriptors instead; one whose "modules" element is empty gives
// none.
class ModuleCatalogue {
public:
    static const QString FileName; // "moduledescriptors.xml"

    // The catalogue in directory (the program's data folder, ProgramData,
    // when empty).
    // Relative paths in it are taken relative to that directory.
    static std::vector<ModuleDescriptorPtr> read(const QString& directory = QString());

    // The descriptors used when there is no usable catalogue: 386-PBU, then 372-KMX.
    static std::vector<ModuleDescriptorPtr> builtIns();

    // "qrc:" values stay as they are; other relative paths become
    // directory + "/" + value; absolute paths (":/..." resources among
    // them) stay as they are.
    static QString resolvePath(const QString& value, const QString& directory);
};
