#pragma once

#include <QString>

class QWidget;

// The dialogs the pages open through the bridge object. The program answers
// them with real dialogs (PageDialogs); tests answer them from a script.
class IPageDialogs {
public:
    virtual ~IPageDialogs() = default;

    // A file chosen to open or to save to, or empty when cancelled. folder
    // is the start folder, possibly followed by a file name to pre-select.
    virtual QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    // A question with Yes and Cancel; true only for Yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    // A warning with one OK button; returns when it is closed.
    virtual void alert(QWidget* parent, const QString& title, const QString& text) = 0;
};
