#pragma once

// The command console: a dock at the bottom of the main window, bound to the
// shown module, in which an engineer types the module's own commands ("v 40
// 00 0010", "i", "z") as in a serial terminal. Each command goes through the
// module's one-command line between its refresh commands
// (ModuleBase::queueConsoleCommand); the transcript shows it with its time,
// then the reply as the module sent it (result line, data line), failures
// in red and time-outs as such, and on request the data line of a read as a
// grid of registers. Write commands are marked; the first write to a page
// the boards lock asks whether the user knows what it does, once in the
// window's life. Each module keeps its own transcript while it is in the
// project and its command history in the project file.

#include "tdimetatypes.h"

#include <QColor>
#include <QDockWidget>

#include <functional>
#include <map>

class ConsoleLineEdit;
class ConsoleTranscript;
class ModuleBase;
class QLabel;
class QTextEdit;
class QToolButton;
struct ConsoleReply;

class CommandConsole : public QDockWidget {
    Q_OBJECT
public:
    // Asked before the first write to a settings page: true sends it.
    using Confirmation = std::function<bool(const QString& title, const QString& text, const QString& informative)>;

    // The transcript's colours: a terminal's, the same in every theme.
    static QColor backgroundColour() { return QColor(8, 20, 30); }
    static QColor textColour() { return QColor(226, 233, 239); }
    static QColor mutedColour() { return QColor(125, 141, 153); }
    static QColor writeColour() { return QColor(255, 180, 84); }
    static QColor successColour() { return QColor(127, 209, 127); }
    static QColor failureColour() { return QColor(255, 107, 107); }
    static QColor gridColour() { return QColor(190, 220, 245); }

    explicit CommandConsole(QWidget* parent = nullptr);
    ~CommandConsole() override;

    void setModule(const ModuleBasePtr& module);
    ModuleBasePtr module() const { return module_; }
    // The module is gone from the project: its transcript goes with it.
    void forgetModule(const ModuleBasePtr& module);

    ConsoleLineEdit* commandLine() const { return input_; }
    QTextEdit* transcriptView() const { return view_; }
    // The shown module's transcript; null without a module.
    ConsoleTranscript* transcript() const;
    QLabel* hintLabel() const { return hint_; }
    QLabel* moduleLabel() const { return moduleLabel_; }

    bool showsGrids() const;
    void setShowGrids(bool on);

    // The shown transcript as plain text (dates and times, grids as shown)
    // into the file; false, with the reason in *error, when it cannot be
    // written. The file is replaced whole or not at all.
    bool saveTranscript(const QString& path, QString* error = nullptr) const;
    // Replaces the message box that confirms a first settings page write.
    void setConfirmation(Confirmation confirmation) { confirmation_ = std::move(confirmation); }

public slots:
    // As if the line had been typed and Enter pressed.
    void runCommand(const QString& line);
    // The selection, or the whole transcript without one, to the clipboard.
    void copyTranscript();
    // Asks for a file and saves the transcript there.
    void saveTranscriptAs();
    void clearTranscript();

private:
    ConsoleTranscript* transcriptFor(const ModuleBasePtr& module);
    bool confirmSettingsWrite(unsigned page);
    void updateModuleLabel();
    void rebuildView();
    void renderBlock(int index);
    void onBlockChanged(int index);

    ModuleBasePtr module_;
    std::map<const ModuleBase*, ConsoleTranscript*> transcripts_;
    QMetaObject::Connection statusConnection_;
    QMetaObject::Connection portConnection_;
    QLabel* moduleLabel_ = nullptr;
    QToolButton* gridButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QTextEdit* view_ = nullptr;
    QLabel* prompt_ = nullptr;
    ConsoleLineEdit* input_ = nullptr;
    QLabel* hint_ = nullptr;
    Confirmation confirmation_;
    bool settingsWritesConfirmed_ = false;
    int lastBlockStart_ = -1; // where the view's last block begins
};
