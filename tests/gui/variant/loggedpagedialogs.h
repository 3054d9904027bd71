#pragma once

// The pages' dialogs of the test variant of the program (varen-diagnostics-test),
// for unattended runs of the whole program. Never part of the shipped program.
//
// VAREN_TEST_LOG_DIALOGS may name a file: then no dialog is shown; each one
// is appended to that file as one line of JSON ({"dialog": "alert" |
// "confirm" | "open" | "save", "title": ..., "text": ...}) and answered at
// once: alerts are closed, questions answered Yes, file choices cancelled.
//
// VAREN_TEST_FILE_ANSWERS may name a text file of answers to the file
// dialogs (open and save alike), one path a line, taken in order; the file
// is read again at every file dialog, so a test may add lines as it goes.
// A line that is empty answers "cancelled". With no line left (or the
// variable unset) the file dialogs behave as without it.
//
// With neither variable set the real dialogs are shown.

#include "pagedialogs.h"

#include <QString>

#include <optional>

class LoggedPageDialogs : public PageDialogs {
public:
    static const char* const LogEnvironmentVariable;         // "VAREN_TEST_LOG_DIALOGS"
    static const char* const FileAnswersEnvironmentVariable; // "VAREN_TEST_FILE_ANSWERS"

    LoggedPageDialogs();

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;

private:
    // Notes the dialog in the log file; false when no log is asked for.
    bool logged(const char* kind, const QString& title, const QString& text) const;

    // The next line of the file answers, if one is left.
    std::optional<QString> nextFileAnswer();

    QString logPath_;
    QString fileAnswersPath_;
    int fileAnswersUsed_ = 0;
};
