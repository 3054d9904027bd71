/*
 * Fills a command line from typing, history, history search and completion, and emits
 * commandEntered when Enter is pressed on a line that is not blank. While searching_ is set, typed
 * characters go to query_ instead of the text, until endSearch returns the line to normal editing.
 * The history and the command forms are borrowed pointers, so their owner must replace them before
 * they go away. Changes of the text lead to updateHint, whose result leaves through hintChanged.
 */
#include "consolelineedit.h"

#include "commandhistory.h"

#include "console/boardlocks.h"

#include <QKeyEvent>

namespace {

// Tells whether a key adds a character to the search. Shift is allowed, so capitals count; Ctrl,
// Alt and Meta combinations do not.
bool isPlainText(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

QString namesOf(const std::vector<CommandForm>& forms)
{
    QStringList names;
    for (const auto& form : forms)
        names << form.name;
    return names.join(QStringLiteral(", "));
}

// The longest start shared by all names: "read" and "reset" give "re". The inner loop ends at the
// latest with an empty prefix, which every name starts with.
QString commonPrefix(const std::vector<CommandForm>& forms)
{
    if (forms.empty())
        return QString();
    QString prefix = forms.front().name;
    for (const auto& form : forms)
        while (!form.name.startsWith(prefix))
            prefix.chop(1);
    return prefix;
}

} // namespace

ConsoleLineEdit::ConsoleLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setMaxLength(CommandForm::MaxLineLength);
    // textChanged also fires when setText changes the line, so text from the history or completion
    // is covered as well as typing.
    connect(this, &QLineEdit::textChanged, this, &ConsoleLineEdit::updateHint);
}

// A running search is cancelled first, which puts the typed text back. Index and draft are reset
// because they refer to a position in the old list.
void ConsoleLineEdit::setHistory(const CommandHistory* history)
{
    if (searching_)
        endSearch(false);
    history_ = history;
    historyIndex_ = -1;
    draft_.clear();
}

void ConsoleLineEdit::setCommandForms(const std::vector<CommandForm>* forms)
{
    forms_ = forms;
    updateHint();
}

bool ConsoleLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Tab completes here; it does not move the focus on.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // The keys of the history and its search are the line's, not a menu's.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() == Qt::ControlModifier;
        if ((ctrl && (key->key() == Qt::Key_R || key->key() == Qt::Key_G)) ||
            (searching_ && key->key() == Qt::Key_Escape)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut. Escape is claimed only during a search, so otherwise it keeps
            // its meaning in the window.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

// A running search sees the key first and returns for most of them. Keys that get past it, and all
// keys outside a search, go through the history, completion and Enter, and what is left is normal
// editing.
void ConsoleLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    const int key = event->key();
    const bool enterKey = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (searching_) {
        if (ctrl && key == Qt::Key_R) {
            // Passing the match itself as the limit looks for an older one: from a match at 5 the
            // search goes on at 4. Without a match it starts at the newest entry.
            searchFrom(matchIndex_ >= 0 ? matchIndex_ : (history_ ? history_->size() : 0));
            return;
        }
        if (key == Qt::Key_Escape || (ctrl && key == Qt::Key_G)) {
            endSearch(false);
            return;
        }
        if (enterKey) {
            // Runs the match; without one the line is put back, not run.
            const bool matched = matchIndex_ >= 0;
            endSearch(matched);
            if (matched)
                enter(text());
            return;
        }
        if (key == Qt::Key_Backspace) {
            // A shorter query may fit newer entries than the present match, so the search starts
            // again from the newest.
            query_.chop(1);
            searchFrom(history_ ? history_->size() : 0);
            return;
        }
        if (isPlainText(event)) {
            query_ += event->text();
            // The match so far may still hold the longer text.
            searchFrom(matchIndex_ >= 0 ? matchIndex_ + 1 : (history_ ? history_->size() : 0));
            return;
        }
        // Moving keys take the match into the line and then act on it; after Up, walkHistory goes
        // on from the match. Tab accepts the match without completing anything.
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
            endSearch(true);
            break; // and the key does what it does
        case Qt::Key_Tab:
            endSearch(true);
            return;
        default:
            return; // nothing else edits the search
        }
    }

    if (ctrl && key == Qt::Key_R) {
        startSearch();
        return;
    }
    // Qt sets the keypad modifier on arrow keys on macOS, so it has to be allowed here. Shift+Up
    // and the like are left to QLineEdit.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            walkHistory(key == Qt::Key_Up ? -1 : 1);
            return;
        }
        if (key == Qt::Key_Tab) {
            complete();
            return;
        }
    }
    if (enterKey) {
        enter(text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Leaving the line ends the search but keeps its match, so the line is never left in search mode
// without the focus.
void ConsoleLineEdit::focusOutEvent(QFocusEvent* event)
{
    if (searching_)
        endSearch(true);
    QLineEdit::focusOutEvent(event);
}

void ConsoleLineEdit::enter(const QString& line)
{
    historyIndex_ = -1;
    draft_.clear();
    if (line.trimmed().isEmpty())
        return;
    // Cleared before the signal, so a receiver already finds the line empty. A blank line is
    // neither cleared nor sent.
    clear();
    emit commandEntered(line);
}

// An index of -1 means the line being typed, which is kept in draft_. With three entries, Up goes
// to 2 and then 1; Down goes to 2, and the next Down reaches 3, past the end, and brings the draft
// back. Up at the oldest entry stays at 0.
void ConsoleLineEdit::walkHistory(int step)
{
    if (!history_ || history_->isEmpty())
        return;
    const QStringList& entries = history_->entries();
    if (historyIndex_ < 0) {
        if (step > 0)
            return; // already at the line being typed
        draft_ = text();
        historyIndex_ = entries.size() - 1;
    } else {
        historyIndex_ = std::max(0, historyIndex_ + step);
        if (historyIndex_ >= entries.size()) {
            historyIndex_ = -1;
            setText(draft_);
            return;
        }
    }
    setText(entries.at(historyIndex_));
}

void ConsoleLineEdit::startSearch()
{
    searching_ = true;
    beforeSearch_ = text();
    query_.clear();
    matchIndex_ = -1;
    updateHint();
}

// Looks for the query in entries older than the index before, which is itself excluded. When
// nothing is found, the former match and its text stay; an empty query drops the match index.
void ConsoleLineEdit::searchFrom(int before)
{
    if (history_ && !query_.isEmpty()) {
        const int found = history_->searchBackward(query_, before);
        if (found >= 0) {
            matchIndex_ = found;
            setText(history_->entries().at(found)); // and the hint
            return;
        }
    }
    if (query_.isEmpty())
        matchIndex_ = -1;
    updateHint();
}

void ConsoleLineEdit::endSearch(bool keepMatch)
{
    // Cleared before setText, because the hint update that follows a text change would otherwise
    // still take the search branch.
    searching_ = false;
    if (keepMatch && matchIndex_ >= 0) {
        // The text from before the search becomes the draft, so walking Down past the newest entry
        // brings it back.
        draft_ = beforeSearch_;
        historyIndex_ = matchIndex_; // Up goes on from the match
    } else {
        setText(beforeSearch_);
    }
    query_.clear();
    matchIndex_ = -1;
    // Needed even after setText, which sends no signal when the text stays the same.
    updateHint();
}

void ConsoleLineEdit::complete()
{
    if (!forms_)
        return;
    const QString line = text();
    const QString word = line.trimmed();
    if (word.contains(QLatin1Char(' ')) || (!word.isEmpty() && line.endsWith(QLatin1Char(' '))))
        return; // past the command word
    const std::vector<CommandForm> found = CommandForm::matching(*forms_, word);
    if (found.size() == 1) {
        const CommandForm& form = found.front();
        // A form with a space in it takes arguments, so the name gets a space after it: a form
        // like "v PAGE" completes to "v ", while "z" stays "z".
        setText(form.form.contains(QLatin1Char(' ')) ? form.name + QLatin1Char(' ') : form.name);
        return;
    }
    if (found.size() > 1) {
        // Used only when it is longer than the typed word, so Tab never shortens the line.
        const QString prefix = commonPrefix(found);
        if (prefix.size() > word.size())
            setText(prefix);
        QStringList forms;
        for (const auto& form : found)
            forms << form.form;
        // Comes after setText, since the text change updates the hint and would overwrite this
        // list.
        setHint(forms.join(QStringLiteral("  ·  ")), false);
    }
}

// The one place that emits hintChanged; an unchanged text and warning state are not sent again.
void ConsoleLineEdit::setHint(const QString& text, bool warning)
{
    if (text == hint_ && warning == hintWarning_)
        return;
    hint_ = text;
    hintWarning_ = warning;
    emit hintChanged(hint_, hintWarning_);
}

void ConsoleLineEdit::updateHint()
{
    if (searching_) {
        // The match index may date from a shorter query, so the entry is tested against the
        // present one before the hint calls it found.
        const bool found =
            matchIndex_ >= 0 && history_ && history_->entries().at(matchIndex_).contains(query_, Qt::CaseInsensitive);
        if (query_.isEmpty())
            setHint(tr("History search: type what the command holds  ·  Ctrl+R older  ·  Enter runs  ·  Esc cancels"),
                false);
        else if (found)
            setHint(tr("History search: '%1'  ·  Ctrl+R older  ·  Enter runs  ·  Esc cancels").arg(query_), false);
        else
            setHint(tr("History search: '%1' is in no earlier command").arg(query_), true);
        return;
    }
    if (!forms_) {
        setHint(QString(), false);
        return;
    }
    const QString line = text();
    const QString word = CommandForm::wordOf(line);
    if (word.isEmpty()) {
        setHint(tr("Commands: %1  ·  Tab completes  ·  Up/Down history  ·  Ctrl+R searches it").arg(namesOf(*forms_)),
            false);
        return;
    }
    const bool pastWord = line.trimmed().contains(QLatin1Char(' ')) || line.endsWith(QLatin1Char(' '));
    const CommandForm* exact = CommandForm::find(*forms_, word);
    const std::vector<CommandForm> found = CommandForm::matching(*forms_, word);
    // A full name that also begins other names does not settle the choice until a space follows.
    // With "v" and "ver", typing "v" lists both and "v " describes the first.
    if (exact && (pastWord || found.size() == 1)) {
        QString text = exact->form + QStringLiteral("  —  ") + exact->description;
        bool warning = false;
        // For a write command, a page that can already be read from the line and is a settings
        // page replaces the description with a warning. Page 10 is shown as "0A".
        if (exact->writes)
            if (const auto page = CommandForm::writtenPage(CommandForm::normalised(line)))
                if (console::isSettingsPage(*page)) {
                    const QString hex = QString::number(*page, 16).toUpper().rightJustified(2, QLatin1Char('0'));
                    text = tr("%1  —  page %2 is a settings page, which the boards lock").arg(exact->form, hex);
                    warning = true;
                }
        setHint(text, warning);
        return;
    }
    if (!pastWord && !found.empty()) {
        QStringList forms;
        for (const auto& form : found)
            forms << form.form;
        setHint(forms.join(QStringLiteral("  ·  ")), false);
        return;
    }
    // Reached when no name fits the word, or when a space follows a word that is not a full name.
    setHint(tr("'%1' is not a command of this module's console (%2)").arg(word, namesOf(*forms_)), true);
}
