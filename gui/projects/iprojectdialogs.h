#pragma once

#include <QString>

// The questions, file choices and messages of the project manager. The
// program answers them with real dialogs (ProjectDialogs); tests answer
// them from a script.
class IProjectDialogs {
public:
    enum class SaveAnswer { Save, Discard, Cancel };
    enum class InstanceAnswer { OpenProject, Exit };

    virtual ~IProjectDialogs() = default;

    // A file chosen to save to, or empty when cancelled.
    virtual QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    // A file chosen to open, or empty when cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    // Save, Discard or Cancel (Save the default; closing the box is Cancel).
    virtual SaveAnswer askToSave(const QString& title, const QString& text, const QString& informativeText) = 0;
    // A critical message with one OK button; detail, when given, is shown
    // as the box's details.
    virtual void critical(const QString& title, const QString& text, const QString& detail = QString()) = 0;
    // A warning with one OK button.
    virtual void warning(const QString& title, const QString& text) = 0;
    // After a save that failed: true to go on without saving (Discard),
    // false to stay (Cancel, the default; closing the box is Cancel). detail,
    // when given, is shown as the box's details.
    virtual bool confirmDiscard(const QString& title, const QString& text, const QString& informativeText,
                                const QString& detail) = 0;
    // Another instance of the program holds the settings: open a project of
    // this instance's own, or exit (the default; closing the box is Exit).
    virtual InstanceAnswer askAnotherInstance(const QString& title, const QString& text,
                                              const QString& informativeText) = 0;
};
