#include "modulecatalogue.h"

#include "programdata.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace pt = boost::property_tree;

const QString ModuleCatalogue::FileName = QStringLiteral("moduledescriptors.xml");

namespace {

QString textOf(const pt::ptree& node, const char* key)
{
    // With a default given, an absent key yields empty text instead of an exception, so callers
    // cannot tell a missing element from an empty one.
    return QString::fromStdString(node.get<std::string>(key, std::string()));
}

ModuleDescriptorPtr builtIn(const char* name, const char* image, int type)
{
    auto descriptor = std::make_shared<ModuleDescriptor>();
    descriptor->name = QString::fromLatin1(name);
    descriptor->image = QImage(QString::fromLatin1(image));
    descriptor->homepage = QStringLiteral("qrc:/html/372-KMX/system-status.html");
    descriptor->type = type;
    return descriptor;
}

ModuleDescriptorPtr descriptorFrom(const pt::ptree& module, const QString& directory)
{
    auto descriptor = std::make_shared<ModuleDescriptor>();
    descriptor->name = textOf(module, "name");
    // An absent value arrives as empty text, which counts as relative, so the result is the folder
    // plus a slash. As an image that loads as null; as a homepage it makes effectiveHomepage fall
    // back.
    descriptor->image = QImage(ModuleCatalogue::resolvePath(textOf(module, "image"), directory));
    descriptor->homepage = ModuleCatalogue::resolvePath(textOf(module, "homepage"), directory);
    bool ok = false;
    // Base 10 is fixed: " 4 " gives 4, while "0x4", empty text and numbers too large for int give
    // 3.
    const int type = textOf(module, "type").trimmed().toInt(&ok, 10);
    descriptor->type = ok ? type : 3;
    if (const auto shortcuts = module.get_child_optional("shortcuts")) {
        for (const auto& child : *shortcuts) {
            // read_xml keeps XML comments as child nodes, so other names can turn up here.
            if (child.first != "shortcut")
                continue;
            ModuleDescriptor::Shortcut shortcut;
            shortcut.name = textOf(child.second, "name");
            shortcut.url = ModuleCatalogue::resolvePath(textOf(child.second, "url"), directory);
            shortcut.image = ModuleCatalogue::resolvePath(textOf(child.second, "image"), directory);
            descriptor->shortcuts.push_back(shortcut);
        }
    }
    return descriptor;
}

} // namespace

std::vector<ModuleDescriptorPtr> ModuleCatalogue::builtIns()
{
    return {builtIn("386-PBU", ":/icons/386-PBU.png", 3), builtIn("372-KMX", ":/icons/372-KMX.png", 4)};
}

QString ModuleCatalogue::resolvePath(const QString& value, const QString& directory)
{
    // Tested first, because QFileInfo would take a "qrc:" URL for a relative path and the folder
    // would be put in front of it.
    if (value.startsWith(QLatin1String("qrc:")))
        return value;
    if (QFileInfo(value).isRelative())
        return directory + QLatin1Char('/') + value;
    return value;
}

std::vector<ModuleDescriptorPtr> ModuleCatalogue::read(const QString& directory)
{
    const QString folder = directory.isEmpty() ? ProgramData::directory() : directory;
    const QString path = folder + QLatin1Char('/') + FileName;
    pt::ptree tree;
    try {
        pt::read_xml(QFile::encodeName(path).toStdString(), tree);
    } catch (const pt::ptree_error& error) {
        if (QFileInfo::exists(path))
            qDebug() << "ModuleCatalogue: cannot read" << path << "-" << error.what();
        return builtIns();
    }
    const auto modules = tree.get_child_optional("modules");
    if (!modules) {
        qDebug() << "ModuleCatalogue:" << path << "has no modules element";
        return builtIns();
    }
    std::vector<ModuleDescriptorPtr> descriptors;
    for (const auto& child : *modules) {
        if (child.first == "module")
            descriptors.push_back(descriptorFrom(child.second, folder));
    }
    return descriptors;
}
