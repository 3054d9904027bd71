#pragma once

// The command console's command line, as a terminal's: Enter hands the line
// on; Up and Down walk the module's command history (Down past the newest
// gives back what was being typed); Ctrl+R searches it backwards as typed
// (Ctrl+R again: an older match, Enter runs the match, Esc puts the line
// back, an arrow, Home, End or Tab takes the match for editing); Tab
// completes the command word from the module's command table. The hint
// says what the command being typed does, its form, or what the search has
// found.

#include "commandform.h"

#include <QLineEdit>

#include <vector>

class CommandHistory;

class ConsoleLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ConsoleLineEdit(QWidget* parent = nullptr);

    // Not owned; null for none (no module).
    void setHistory(const CommandHistory* history);
    void setCommandForms(const std::vector<CommandForm>* forms);

    bool isSearching() const { return searching_; }
    QString hint() const { return hint_; }
    bool hintIsWarning() const { return hintWarning_; }

signals:
    // Enter on a line that is not blank; the line is emptied.
    void commandEntered(QString line);
    void hintChanged(QString hint, bool warning);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void enter(const QString& line);
    void walkHistory(int step);
    void startSearch();
    void searchFrom(int before);
    void endSearch(bool keepMatch);
    void complete();
    void updateHint();
    void setHint(const QString& text, bool warning);

    const CommandHistory* history_ = nullptr;
    const std::vector<CommandForm>* forms_ = nullptr;
    int historyIndex_ = -1; // the entry shown; -1 while the draft is
    QString draft_; // what was typed before walking the history
    bool searching_ = false;
    QString query_;
    int matchIndex_ = -1;
    QString beforeSearch_;
    QString hint_;
    bool hintWarning_ = false;
};
