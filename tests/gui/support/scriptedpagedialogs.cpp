/*
 * Answers the pages' dialogs from queues that a test fills beforehand. A call is recorded before
 * its answer is taken, so one that finds its queue empty is noted too.
 */
#include "scriptedpagedialogs.h"

// Open and save choices draw on this one queue, so paths must be prepared in the order the dialogs
// will come, whichever kind they are.
QString ScriptedPageDialogs::nextFile()
{
    if (files.empty())
        return QString();
    const QString file = files.front();
    files.pop_front();
    return file;
}

QString ScriptedPageDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    calls.push_back({QStringLiteral("open"), caption, folder, filter});
    return nextFile();
}

QString ScriptedPageDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    calls.push_back({QStringLiteral("save"), caption, folder, filter});
    return nextFile();
}

bool ScriptedPageDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    calls.push_back({QStringLiteral("confirm"), title, text, QString(), parent});
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedPageDialogs::alert(QWidget* parent, const QString& title, const QString& text)
{
    calls.push_back({QStringLiteral("alert"), title, text, QString(), parent});
}
