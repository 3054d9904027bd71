#pragma once

// The pages' dialogs answered from a script instead of a person: each file
// choice takes the next prepared path (empty, i.e. cancelled, when none is
// left), each question the next prepared answer (Cancel when none is left),
// and every call is recorded.

#include "ipagedialogs.h"

#include <QString>

#include <deque>
#include <vector>

class ScriptedPageDialogs : public IPageDialogs {
public:
    struct Call {
        QString kind; // "open", "save", "confirm", "alert"
        QString caption; // caption or title
        QString folder;  // start folder, or the message text
        QString filter;
        QWidget* parent = nullptr;
    };

    std::deque<QString> files;
    std::deque<bool> answers;
    std::vector<Call> calls;

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;

private:
    QString nextFile();
};
