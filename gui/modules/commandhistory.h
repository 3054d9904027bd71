#pragma once

// The commands the user typed in a module's command console, oldest
// first, kept with the module in the project (a child "console_history" of
// the module's node, one "command" each, written only when there is one).
// Bounded: beyond MaxEntries the oldest go.

#include <QStringList>

#include <boost/property_tree/ptree.hpp>

class CommandHistory {
public:
    static constexpr int MaxEntries = 500;
    static constexpr const char* NodeName = "console_history";

    // An empty command, or the newest one again, adds nothing.
    void add(const QString& command);
    const QStringList& entries() const { return entries_; }
    bool isEmpty() const { return entries_.isEmpty(); }
    int size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    // The newest entry before index `before` (size() for all) that holds
    // text, case-insensitively; -1 when none does.
    int searchBackward(const QString& text, int before) const;

    // From the module's node: the commands of its "console_history" child,
    // the newest MaxEntries of them. Without the child the history is empty;
    // blank entries and line breaks in one are dropped.
    void load(const boost::property_tree::ptree& moduleNode);
    // Into the module's node, only when there is history.
    void save(boost::property_tree::ptree& moduleNode) const;

private:
    QStringList entries_;
};
