#pragma once

// Project dialogs answered from a script instead of a person: each question
// takes the next prepared answer (Cancel or an empty file name when none is
// left) and every call is recorded.

#include "iprojectdialogs.h"

#include <QString>
#include <QStringList>

#include <deque>

class ScriptedProjectDialogs : public IProjectDialogs {
public:
    struct Message {
        QString title;
        QString text;
        QString detail;
        QString informativeText;
    };
    struct Question {
        QString title;
        QString text;
        QString informativeText;
    };
    struct FileChoice {
        QString caption;
        QString folder;
        QString filter;
    };

    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> discardAnswers;           // confirmDiscard; none left: Cancel (false)
    std::deque<InstanceAnswer> instanceAnswers; // askAnotherInstance; none left: Exit
    std::deque<QString> saveFiles;
    std::deque<QString> openFiles;

    std::vector<Question> questions;
    std::vector<Message> messages;   // critical
    std::vector<Message> warnings;
    std::vector<Message> discardQuestions; // detail: the box's details
    std::vector<Question> instanceQuestions;
    std::vector<FileChoice> saveChoices;
    std::vector<FileChoice> openChoices;

    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    SaveAnswer askToSave(const QString& title, const QString& text, const QString& informativeText) override;
    void critical(const QString& title, const QString& text, const QString& detail = QString()) override;
    void warning(const QString& title, const QString& text) override;
    bool confirmDiscard(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detail) override;
    InstanceAnswer askAnotherInstance(const QString& title, const QString& text, const QString& informativeText) override;
};
