/*
 * Answers the project dialogs from queues that a test fills beforehand. A question is recorded
 * first and then takes the front of its own queue through one shared helper, or a fixed fallback
 * when that queue is empty; critical messages and warnings are only recorded.
 */
#include "scriptedprojectdialogs.h"

namespace {

// The answer is copied out before pop_front() destroys the element. With answers {A, B} the calls
// give A, then B, then fallback until a test adds more.
template <typename T>
T next(std::deque<T>& answers, const T& fallback)
{
    if (answers.empty())
        return fallback;
    T answer = answers.front();
    answers.pop_front();
    return answer;
}

} // namespace

QString ScriptedProjectDialogs::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    saveChoices.push_back({caption, folder, filter});
    return next(saveFiles, QString());
}

QString ScriptedProjectDialogs::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    openChoices.push_back({caption, folder, filter});
    return next(openFiles, QString());
}

IProjectDialogs::SaveAnswer ScriptedProjectDialogs::askToSave(const QString& title, const QString& text,
                                                              const QString& informativeText)
{
    questions.push_back({title, text, informativeText});
    return next(saveAnswers, SaveAnswer::Cancel);
}

void ScriptedProjectDialogs::critical(const QString& title, const QString& text, const QString& detail)
{
    messages.push_back({title, text, detail, QString()});
}

void ScriptedProjectDialogs::warning(const QString& title, const QString& text)
{
    warnings.push_back({title, text, QString(), QString()});
}

bool ScriptedProjectDialogs::confirmDiscard(const QString& title, const QString& text, const QString& informativeText,
                                            const QString& detail)
{
    // Message declares detail before informativeText, so the last two arguments change places
    // here; in parameter order they would land in each other's field.
    discardQuestions.push_back({title, text, detail, informativeText});
    return next(discardAnswers, false);
}

IProjectDialogs::InstanceAnswer ScriptedProjectDialogs::askAnotherInstance(const QString& title, const QString& text,
                                                                           const QString& informativeText)
{
    instanceQuestions.push_back({title, text, informativeText});
    return next(instanceAnswers, InstanceAnswer::Exit);
}
