#include "memorysaveobject.h"

namespace pt = boost::property_tree;

namespace {

// A parsed file carries the indentation as the text of every element with
// children; the project itself keeps values only at its leaves.
void dropLayoutText(pt::ptree& node)
{
    if (node.empty())
        return;
    node.data().clear();
    for (auto& child : node)
        dropLayoutText(child.second);
}

} // namespace

bool MemorySaveObject::writeProject(pt::ptree& tree)
{
    if (refuseWrite)
        return false;
    tree.get_child("project") = content;
    return true;
}

bool MemorySaveObject::readProject(const pt::ptree& tree, QString* message)
{
    ++reads;
    const auto project = tree.get_child_optional("project");
    if (!project) {
        if (message)
            *message = QStringLiteral("no project");
        return false;
    }
    content = *project;
    dropLayoutText(content);
    if (message)
        *message = notes;
    return true;
}

void MemorySaveObject::clearProject()
{
    ++clears;
    content.clear();
    setProjectName(QString());
}

void MemorySaveObject::setProjectName(const QString& name)
{
    names << name;
}
