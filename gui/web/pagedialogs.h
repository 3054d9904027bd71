#pragma once

#include "ipagedialogs.h"

#include <QString>

#include <functional>
#include <memory>

// The pages' dialogs as the user sees them: the toolkit's file dialogs
// (without a parent) and modal message boxes. A box shows its title and
// text exactly as the page gave them, as plain text: markup in them is
// never rendered and nothing they name is loaded.
class PageDialogs : public IPageDialogs {
public:
    using Factory = std::function<std::shared_ptr<IPageDialogs>()>;

    // The dialogs a bridge object starts with: real ones, unless a variant
    // of the program installed a factory of its own.
    static std::shared_ptr<IPageDialogs> create();
    static void setFactory(Factory factory);

    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;
};
