#pragma once

#include "ipagedialogs.h"

// The pages' dialogs as the user sees them: the toolkit's file dialogs
// (without a parent) and modal message boxes.
class PageDialogs : public IPageDialogs {
public:
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;
};
