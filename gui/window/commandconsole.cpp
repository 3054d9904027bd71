/*
 * Binds a terminal-like dock to one module at a time and draws that module's transcript. A line
 * from the input reaches runCommand, which checks it and then either queues it on the module or
 * records why it was refused. The view follows the transcript's signals rather than being written
 * by runCommand. Transcripts are kept by module pointer and go on taking replies while another
 * module is shown. The drawing methods share module_ and lastBlockStart_, so a change of module
 * has to end in rebuildView.
 */
#include "commandconsole.h"

#include "appprojects.h"
#include "consolelineedit.h"
#include "consoletranscript.h"
#include "modulebase.h"
#include "modulemanager.h"

#include "console/boardlocks.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Kind = ConsoleTranscript::LineKind;

// Taken from the class's public colour functions, so the drawing here and any other user of the
// colours share one definition.
const QColor Background = CommandConsole::backgroundColour();
const QColor Foreground = CommandConsole::textColour();
const QColor Muted = CommandConsole::mutedColour();
const QColor WriteColour = CommandConsole::writeColour();
const QColor SuccessColour = CommandConsole::successColour();
const QColor FailureColour = CommandConsole::failureColour();
const QColor GridColour = CommandConsole::gridColour();

// The text colour is set first, so a kind that sets no colour of its own, such as Command or Data,
// keeps it. NoData falls through to the muted colour of GridHeader.
QTextCharFormat formatOf(Kind kind)
{
    QTextCharFormat format;
    format.setForeground(Foreground);
    switch (kind) {
    case Kind::Command:
        format.setFontWeight(QFont::Bold);
        break;
    case Kind::WriteCommand:
        format.setForeground(WriteColour);
        format.setFontWeight(QFont::Bold);
        break;
    case Kind::Success:
        format.setForeground(SuccessColour);
        break;
    case Kind::Failure:
        format.setForeground(FailureColour);
        format.setFontWeight(QFont::Bold);
        break;
    case Kind::Data:
        break;
    case Kind::NoData:
    case Kind::GridHeader:
        format.setForeground(Muted);
        break;
    case Kind::GridRow:
        format.setForeground(GridColour);
        break;
    }
    return format;
}

// Words for the end of the module label. None, like a value outside the enumeration, leaves the
// switch and reads "not connected".
QString stateName(EBoardStatus status)
{
    switch (status) {
    case EBoardStatus::Connecting:
        return CommandConsole::tr("connecting");
    case EBoardStatus::Connected:
        return CommandConsole::tr("connected");
    case EBoardStatus::Lost:
        return CommandConsole::tr("connection lost");
    case EBoardStatus::Unavailable:
        return CommandConsole::tr("not answering");
    case EBoardStatus::None:
        break;
    }
    return CommandConsole::tr("not connected");
}

// Why a command cannot go to a module that is not connected.
QString whyNotSent(EBoardStatus status)
{
    switch (status) {
    case EBoardStatus::Connecting:
        return CommandConsole::tr("the module is still connecting");
    case EBoardStatus::Lost:
        return CommandConsole::tr("the connection to the module is lost");
    case EBoardStatus::Unavailable:
        return CommandConsole::tr("the module does not answer");
    // Covers None. Connected would land here too, but runCommand asks for a reason only when the
    // state is something else.
    default:
        break;
    }
    return CommandConsole::tr("the module is not connected");
}

const char* const DialogsGroup = "dialogs";
const char* const TranscriptFolderKey = "console_transcript";

} // namespace

CommandConsole::CommandConsole(QWidget* parent)
    : QDockWidget(tr("Command Console"), parent)
{
    // QMainWindow's saveState and restoreState recognise a dock by its object name, so a changed
    // name loses the stored position.
    setObjectName(QStringLiteral("commandConsole"));
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(6, 2, 6, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    moduleLabel_ = new QLabel(content);
    moduleLabel_->setObjectName(QStringLiteral("consoleModule"));
    // Long names are cut, never widen the window.
    moduleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(moduleLabel_, 1);
    // Appends each button to the top row, so the order of the calls below is the order on screen.
    // The label before them has the stretch, which keeps the buttons at the right edge.
    const auto makeButton = [content, top](const QString& name, const QString& text, const QString& tip) {
        auto* button = new QToolButton(content);
        button->setObjectName(name);
        button->setText(text);
        button->setToolTip(tip);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        top->addWidget(button);
        return button;
    };
    gridButton_ = makeButton(
        QStringLiteral("consoleGrid"), tr("Hex grid"), tr("Show the data line of a read also as a grid of registers"));
    gridButton_->setCheckable(true);
    copyButton_ =
        makeButton(QStringLiteral("consoleCopy"), tr("Copy"), tr("Copy the selected lines, or the whole transcript"));
    saveButton_ = makeButton(
        QStringLiteral("consoleSave"), tr("Save transcript…"), tr("Save the transcript as plain text with its times"));
    clearButton_ = makeButton(QStringLiteral("consoleClear"), tr("Clear"), tr("Clear this module's transcript"));
    layout->addLayout(top);

    view_ = new QTextEdit(content);
    view_->setObjectName(QStringLiteral("consoleTranscript"));
    view_->setReadOnly(true);
    // The view is rewritten through text cursors; with undo on, each such edit would also be kept
    // in the document's undo stack.
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QTextEdit::NoWrap);
    // Has to come after setReadOnly, which sets the interaction flags itself and would drop
    // selection by keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    view_->setFont(mono);
    view_->document()->setDefaultFont(mono);
    QPalette terminal = view_->palette();
    // All three groups get the same colours, so the terminal look stays when the window loses the
    // focus or the view is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        terminal.setColor(group, QPalette::Base, Background);
        terminal.setColor(group, QPalette::Text, Foreground);
    }
    view_->setPalette(terminal);
    view_->setMinimumHeight(60);
    layout->addWidget(view_, 1);

    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    prompt_ = new QLabel(QStringLiteral(">"), content);
    prompt_->setFont(mono);
    line->addWidget(prompt_);
    input_ = new ConsoleLineEdit(content);
    input_->setObjectName(QStringLiteral("consoleInput"));
    input_->setFont(mono);
    input_->setPlaceholderText(tr("module command, e.g. v 42 00 0010"));
    line->addWidget(input_, 1);
    layout->addLayout(line);

    hint_ = new QLabel(content);
    hint_->setObjectName(QStringLiteral("consoleHint"));
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The hint can quote what the user typed. As plain text, a typed "<b>" is shown as it is and
    // not taken for markup.
    hint_->setTextFormat(Qt::PlainText);
    layout->addWidget(hint_);
    setWidget(content);
    // Giving the dock the focus puts the cursor in the command line.
    setFocusProxy(input_);

    connect(input_, &ConsoleLineEdit::commandEntered, this, &CommandConsole::runCommand);
    connect(input_, &ConsoleLineEdit::hintChanged, this, [this](const QString& text, bool warning) {
        hint_->setText(text);
        // Starts from the application's palette, not the label's own, so the colour of an earlier
        // warning does not stay behind. An ordinary hint is the normal text colour at alpha 170 of
        // 255, about two thirds opaque.
        QPalette palette = QApplication::palette(hint_);
        QColor colour = palette.color(QPalette::WindowText);
        colour.setAlpha(170);
        palette.setColor(QPalette::WindowText, warning ? WriteColour : colour);
        hint_->setPalette(palette);
        hint_->setToolTip(text);
    });
    // Blocks already drawn gain or lose their grid lines, so the whole view is drawn again.
    // setShowGrids takes the same path, since it only checks the button.
    connect(gridButton_, &QToolButton::toggled, this, [this] { rebuildView(); });
    connect(copyButton_, &QToolButton::clicked, this, &CommandConsole::copyTranscript);
    connect(saveButton_, &QToolButton::clicked, this, &CommandConsole::saveTranscriptAs);
    connect(clearButton_, &QToolButton::clicked, this, &CommandConsole::clearTranscript);

    // The signals tell of later changes only, so the module selected now is fetched by hand.
    // setModule comes last because it uses the widgets and connections made above.
    if (const auto manager = ModuleManager::instance()) {
        connect(manager.get(), &ModuleManager::moduleSelected, this, &CommandConsole::setModule);
        connect(manager.get(), &ModuleManager::moduleRemoved, this, &CommandConsole::forgetModule);
        setModule(manager->selectedModule());
    } else {
        setModule(nullptr);
    }
}

// The transcripts need no delete here: they are children of the dock and QObject removes them with
// it.
CommandConsole::~CommandConsole() = default;

// Looks up and never creates: null means no module is shown or it has no transcript yet. The
// signal handlers compare against this result to learn whether their transcript is the one on
// screen.
ConsoleTranscript* CommandConsole::transcript() const
{
    if (!module_)
        return nullptr;
    const auto it = transcripts_.find(module_.get());
    return it == transcripts_.end() ? nullptr : it->second;
}

// Returns the module's transcript, making and wiring it on first use. Replies are connected here
// and not in setModule, so a module that is no longer shown still has its replies recorded. The
// three view connections therefore check that the transcript is the shown one; otherwise its index
// would be applied to another module's blocks.
ConsoleTranscript* CommandConsole::transcriptFor(const ModuleBasePtr& module)
{
    const auto it = transcripts_.find(module.get());
    if (it != transcripts_.end())
        return it->second;
    auto* transcript = new ConsoleTranscript(this);
    transcripts_[module.get()] = transcript;
    // The transcript is the context: the connections end with it.
    connect(module.get(), &ModuleBase::consoleReplied, transcript,
        [transcript](const ConsoleReply& reply) { transcript->addReply(reply, QDateTime::currentDateTime()); });
    connect(transcript, &ConsoleTranscript::blockAdded, this, [this, transcript](int index) {
        if (this->transcript() == transcript)
            renderBlock(index);
    });
    connect(transcript, &ConsoleTranscript::blockChanged, this, [this, transcript](int index) {
        if (this->transcript() == transcript)
            onBlockChanged(index);
    });
    connect(transcript, &ConsoleTranscript::blocksReset, this, [this, transcript] {
        if (this->transcript() == transcript)
            rebuildView();
    });
    return transcript;
}

// Moves the label connections and the input's pointers from the old module to the new one; null
// leaves the console empty and disabled. The old module's transcript and its reply connection
// stay, so coming back shows what arrived meanwhile. On the first call both connection handles are
// empty and the disconnects do nothing.
void CommandConsole::setModule(const ModuleBasePtr& module)
{
    disconnect(statusConnection_);
    disconnect(portConnection_);
    module_ = module;
    if (module_) {
        // Makes sure a transcript exists before rebuildView looks for it.
        transcriptFor(module_);
        statusConnection_ =
            connect(module_.get(), &ModuleBase::boardStatusUpdated, this, &CommandConsole::updateModuleLabel);
        portConnection_ = connect(module_.get(), &ModuleBase::portStatus, this, &CommandConsole::updateModuleLabel);
        // The line edit keeps these addresses, not copies, so a command that runCommand adds to
        // the history can be recalled at once. They have to be replaced when the module changes.
        input_->setHistory(&module_->consoleHistory());
        input_->setCommandForms(&module_->consoleCommands());
    } else {
        input_->setHistory(nullptr);
        input_->setCommandForms(nullptr);
    }
    input_->setEnabled(bool(module_));
    // The grid button is left out: its setting belongs to the console, not to a module, and may be
    // changed without one.
    for (QToolButton* button : {copyButton_, saveButton_, clearButton_})
        button->setEnabled(bool(module_));
    updateModuleLabel();
    rebuildView();
}

// The shown module is let go first, so that the view and the input no longer refer to it when its
// transcript is deleted. The map is keyed by address, so an entry left behind could be taken for
// that of a later module at the same address.
void CommandConsole::forgetModule(const ModuleBasePtr& module)
{
    if (!module)
        return;
    if (module_ == module)
        setModule(nullptr);
    const auto it = transcripts_.find(module.get());
    if (it != transcripts_.end()) {
        delete it->second;
        transcripts_.erase(it);
    }
}

void CommandConsole::updateModuleLabel()
{
    if (!module_) {
        moduleLabel_->setText(tr("No module"));
        return;
    }
    QString name = module_->modelName();
    if (module_->settings && !module_->settings->name.empty())
        name += QStringLiteral(" \"%1\"").arg(QString::fromStdString(module_->settings->name));
    const QString port = module_->selectedPortName();
    // An empty name and the NoPortName marker both count as no port. The whole label then reads
    // like: Model "name" on COM3  ·  connected.
    const QString where = port.isEmpty() || port == QLatin1String(NoPortName) ? tr("no port") : tr("on %1").arg(port);
    // One arg call with three values replaces the markers in a single pass, so a "%2" inside a
    // module's name is not filled in by mistake.
    moduleLabel_->setText(QStringLiteral("%1 %2  ·  %3").arg(name, where, stateName(module_->boardState())));
}

bool CommandConsole::showsGrids() const { return gridButton_->isChecked(); }

void CommandConsole::setShowGrids(bool on) { gridButton_->setChecked(on); }

// ---- commands ---------------------------------------------------------------

void CommandConsole::runCommand(const QString& line)
{
    const QString command = CommandForm::normalised(line);
    if (!module_ || command.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    ConsoleTranscript* transcript = transcriptFor(module_);
    // Added before the checks, so a refused command can be fetched with Up and corrected.
    module_->consoleHistory().add(command);

    const QString problem = CommandForm::problemOf(command);
    if (!problem.isEmpty()) {
        transcript->addRefused(command, problem, now);
        return;
    }
    // The conditions run from left to right: the user is asked only when the command writes to a
    // page and that page is a settings page. A "no" is recorded in the transcript as a refusal.
    // For the message, page 10 becomes "A" and is padded to "0A".
    if (const auto page = CommandForm::writtenPage(command);
        page && console::isSettingsPage(*page) && !confirmSettingsWrite(*page)) {
        transcript->addRefused(command,
            tr("the write to settings page %1 was cancelled")
                .arg(QString::number(*page, 16).toUpper().rightJustified(2, QLatin1Char('0'))),
            now);
        return;
    }
    if (module_->boardState() != EBoardStatus::Connected) {
        transcript->addRefused(command, whyNotSent(module_->boardState()), now);
        return;
    }
    // A ticket of zero means the module did not take the command, and the transcript gets a
    // refusal with the number already waiting. Any other value goes into the transcript with the
    // command.
    const quint64 ticket = module_->queueConsoleCommand(command);
    if (!ticket) {
        transcript->addRefused(command,
            tr("%1 commands are already waiting for the module's line").arg(module_->consoleCommandsPending()), now);
        return;
    }
    transcript->addCommand(ticket, command, now);
}

// Returns whether the write may go out. A "yes" is kept in settingsWritesConfirmed_ and covers
// later settings pages and other modules too; a "no" is not kept, so the next such write asks
// again.
bool CommandConsole::confirmSettingsWrite(unsigned page)
{
    if (settingsWritesConfirmed_)
        return true;
    const QString hex = QString::number(page, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QString title = tr("Write to a Settings Page");
    const QString text = tr("Page %1 is a settings page, which the boards lock.").arg(hex);
    const QString informative =
        tr("A locked board acknowledges the write and ignores it; an unlocked one keeps the new value in its settings, "
           "and a wrong value can take the link down. Send writes to settings pages from here on?");
    bool confirmed = false;
    // A function given to setConfirmation answers instead of the message box, and then no window
    // opens.
    if (confirmation_) {
        confirmed = confirmation_(title, text, informative);
    } else {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
        box.setInformativeText(informative);
        QPushButton* send = box.addButton(tr("Send"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Cancel is the default, so pressing Enter without reading does not send the write.
        box.setDefaultButton(cancel);
        box.exec();
        confirmed = box.clickedButton() == send;
    }
    settingsWritesConfirmed_ = confirmed;
    return confirmed;
}

// ---- the transcript ---------------------------------------------------------

void CommandConsole::rebuildView()
{
    // Clearing makes the stored start position meaningless, so it is reset before the blocks are
    // drawn. Each renderBlock sets it again, and after the loop it belongs to the last block.
    view_->clear();
    lastBlockStart_ = -1;
    if (ConsoleTranscript* transcript = this->transcript())
        for (int i = 0; i < static_cast<int>(transcript->blocks().size()); ++i)
            renderBlock(i);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

// Appends one block at the end of the document, whatever its index. It therefore suits a new last
// block, the loop of rebuildView, or a last block whose old text has just been removed.
void CommandConsole::renderBlock(int index)
{
    ConsoleTranscript* transcript = this->transcript();
    if (!transcript || index < 0 || index >= static_cast<int>(transcript->blocks().size()))
        return;
    QScrollBar* scroll = view_->verticalScrollBar();
    // Measured before the insertion, which raises the maximum. With a maximum of 200, a value of
    // 196 or more counts as the end and the view follows the new text; a reader further up is not
    // moved.
    const bool atEnd = scroll->value() >= scroll->maximum() - 4;

    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    // Taken before the paragraph break that separates this block from the one above. If the
    // document ends at 40, the break goes in at 40 and the text starts at 41, so removing from 40
    // takes the break away as well.
    lastBlockStart_ = cursor.position();
    // An empty document already has one empty paragraph, which the first line uses; inserting a
    // break there would leave a blank line on top.
    bool first = view_->document()->isEmpty();
    QTextCharFormat timeFormat;
    timeFormat.setForeground(Muted);
    for (const auto& line :
        ConsoleTranscript::linesOf(transcript->blocks()[static_cast<std::size_t>(index)], showsGrids())) {
        if (!first)
            cursor.insertBlock();
        first = false;
        // The plain line ends with the line's own text, so the difference in length is the prefix.
        // With 20 characters of which 12 are text, the first 8 are drawn muted and the rest in the
        // colour of the kind.
        const QString plain = ConsoleTranscript::plainLine(line, false);
        const int textAt = plain.size() - line.text.size();
        cursor.insertText(plain.left(textAt), timeFormat);
        cursor.insertText(line.text, formatOf(line.kind));
    }
    if (atEnd)
        scroll->setValue(scroll->maximum());
}

void CommandConsole::onBlockChanged(int index)
{
    ConsoleTranscript* transcript = this->transcript();
    if (!transcript)
        return;
    // Only the last block can be replaced in place, because lastBlockStart_ is the one position
    // kept. Any earlier block needs the full rebuild.
    if (index != static_cast<int>(transcript->blocks().size()) - 1 || lastBlockStart_ < 0) {
        // A reply to a command typed before the last one: its lines go
        // under their own command.
        const int value = view_->verticalScrollBar()->value();
        const bool atEnd = value >= view_->verticalScrollBar()->maximum() - 4;
        // Leaves the view scrolled to the end, so the old position is put back afterwards for a
        // user who was reading further up.
        rebuildView();
        if (!atEnd)
            view_->verticalScrollBar()->setValue(value);
        return;
    }
    // Cuts from the stored start to the end of the document and draws the block afresh. A sole
    // block starts at 0, so the document is empty again and renderBlock adds no break before it.
    QTextCursor cursor(view_->document());
    cursor.setPosition(lastBlockStart_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    renderBlock(index);
}

void CommandConsole::copyTranscript()
{
    if (view_->textCursor().hasSelection()) {
        view_->copy();
        return;
    }
    if (ConsoleTranscript* transcript = this->transcript())
        QApplication::clipboard()->setText(transcript->toPlainText(showsGrids(), false));
}

void CommandConsole::clearTranscript()
{
    if (ConsoleTranscript* transcript = this->transcript())
        transcript->clear();
}

bool CommandConsole::saveTranscript(const QString& path, QString* error) const
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    ConsoleTranscript* transcript = this->transcript();
    if (!transcript)
        return fail(tr("No module is shown."));
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. Each
    // return before that leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(file.errorString());
    const QString header = tr("# Command console of %1, saved %2\n")
                               .arg(moduleLabel_->text(), QDateTime::currentDateTime().toString(Qt::ISODate));
    const QByteArray text = (header + transcript->toPlainText(showsGrids(), true)).toUtf8();
    // A short count is a failure too, as when the disk fills up; the transcript is then not
    // committed.
    if (file.write(text) != text.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

void CommandConsole::saveTranscriptAs()
{
    if (!transcript())
        return;
    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    settings.beginGroup(QLatin1String(DialogsGroup));
    // The folder of the last save, or the home directory when none is stored.
    const QString folder = settings.value(QLatin1String(TranscriptFolderKey), QDir::homePath()).toString();
    const QString suggested =
        QStringLiteral("console-%1-%2.txt")
            .arg(module_->modelName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Transcript"), folder + QLatin1Char('/') + suggested, tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    // Stored before the file is written, so the chosen folder is remembered even when saving
    // fails.
    settings.setValue(QLatin1String(TranscriptFolderKey), QFileInfo(path).absolutePath());
    QString error;
    if (!saveTranscript(path, &error))
        QMessageBox::warning(this, tr("Save Transcript"),
            tr("The transcript could not be saved to %1: %2").arg(QDir::toNativeSeparators(path), error));
}
