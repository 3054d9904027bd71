#pragma once

#include "ipagedialogs.h"

#include <QString>

// The pages' dialogs as the user sees them: the toolkit's file dialogs
// (without a parent) and modal message boxes.
//
// For unattended runs of the whole program, the environment variable
// VAREN_TEST_LOG_DIALOGS may name a file: then no dialog is shown; each one
// is appended to that file as one line of JSON ({"dialog": "alert" |
// "confirm" | "open" | "save", "title": ..., "text": ...}) and answered at
// once: alerts are closed, questions answered Yes, file choices cancelled.
// Unset (the default) it changes nothing.
class PageDialogs : public IPageDialogs {
public:
    static const char* const LogEnvironmentVariable; // "VAREN_TEST_LOG_DIALOGS"

    PageDialogs();

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;

private:
    // Notes the dialog in the log file; false when no log is asked for.
    bool logged(const char* kind, const QString& title, const QString& text) const;

    QString logPath_;
};
