/*
 * Keeps typed commands as single-line strings and moves them to and from a property tree. Both add
 * and load simplify each line, skip blank ones and trim from the front.
 */
#include "commandhistory.h"

#include <algorithm>

namespace pt = boost::property_tree;

void CommandHistory::add(const QString& command)
{
    const QString line = command.simplified();
    if (line.isEmpty() || (!entries_.isEmpty() && entries_.last() == line))
        return;
    entries_.append(line);
    while (entries_.size() > MaxEntries)
        entries_.removeFirst();
}

int CommandHistory::searchBackward(const QString& text, int before) const
{
    // The clamp allows a before beyond the end. Passing the last result back in continues with
    // older entries.
    for (int i = std::min(before, static_cast<int>(entries_.size())) - 1; i >= 0; --i)
        if (entries_.at(i).contains(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

void CommandHistory::load(const pt::ptree& moduleNode)
{
    // Cleared first, so a node without the child leaves no earlier commands behind.
    entries_.clear();
    const auto node = moduleNode.get_child_optional(NodeName);
    if (!node)
        return;
    for (const auto& child : *node) {
        if (child.first != "command")
            continue;
        // simplified(): a hand-edited file may break a command over lines.
        const QString line = QString::fromStdString(child.second.data()).simplified();
        if (!line.isEmpty())
            entries_.append(line);
    }
    while (entries_.size() > MaxEntries)
        entries_.removeFirst();
}

void CommandHistory::save(pt::ptree& moduleNode) const
{
    if (entries_.isEmpty())
        return;
    pt::ptree& node = moduleNode.add_child(NodeName, pt::ptree());
    // add() appends a child for each line, where put() would overwrite the one before.
    for (const QString& line : entries_)
        node.add("command", line.toStdString());
}
