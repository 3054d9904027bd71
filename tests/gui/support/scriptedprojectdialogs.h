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
    std::deque<QString> saveFiles;
    std::deque<QString> openFiles;

    std::vector<Question> questions;
    std::vector<Message> messages;
    std::vector<FileChoice> saveChoices;
    std::vector<FileChoice> openChoices;

    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    SaveAnswer askToSave(const QString& title, const QString& text, const QString& informativeText) override;
    void critical(const QString& title, const QString& text, const QString& detail = QString()) override;
};
