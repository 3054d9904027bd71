#pragma once

#include "iprojectdialogs.h"

// The project manager's dialogs as the user sees them: the toolkit's file
// dialogs and modal message boxes, all without a parent.
class ProjectDialogs : public IProjectDialogs {
public:
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    SaveAnswer askToSave(const QString& title, const QString& text, const QString& informativeText) override;
    void critical(const QString& title, const QString& text, const QString& detail = QString()) override;
    void warning(const QString& title, const QString& text) override;
    bool confirmDiscard(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detail) override;
    InstanceAnswer askAnotherInstance(const QString& title, const QString& text,
                                      const QString& informativeText) override;
};
