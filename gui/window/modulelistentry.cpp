/*
 * Draws one module as a row with a lamp, name, type and port, state and age of the last reply, and
 * turns clicks, keys and a context menu into signals or changes to that module. The module's own
 * signals lead to refresh(), which works out the shown texts and colours afresh from module_.
 * Replies only restart a timer in noteReply(); lamp() and ageText() read it, so a module falling
 * silent shows up only if refresh() is also called at intervals. Port, baud rate and name are
 * changed here directly, whereas activation, focus moves and removal are requests for the receiver
 * of the signals.
 */
#include "modulelistentry.h"

#include "modulebase.h"
#include "modulemanager.h"
#include "modulesettings.h"
#include "portdescription.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace {

// The pages' palette (common-remodel.css).
const char* const LampStyles[] = {
    // off
    "background: #3A4048; border: 2px solid #2B3036;",
    // partial
    "background: qradialgradient(cx:0.35, cy:0.35, radius:0.7, fx:0.35, fy:0.35, stop:0 #FFD37A, stop:0.55 #F2A516,"
    " stop:1 #A86F05); border: 2px solid #A86F05;",
    // good
    "background: qradialgradient(cx:0.35, cy:0.35, radius:0.7, fx:0.35, fy:0.35, stop:0 #7BE0A0, stop:0.55 #2FBF62,"
    " stop:1 #1D7D40); border: 2px solid #1D7D40;",
    // error
    "background: qradialgradient(cx:0.35, cy:0.35, radius:0.7, fx:0.35, fy:0.35, stop:0 #FF8F8F, stop:0.55 #E5383B,"
    " stop:1 #9E1F22); border: 2px solid #9E1F22;",
};
constexpr int LampSize = 14;

// An empty name and NoPortName both count as no port; lamp, state text and age all rest on this
// test.
bool hasPort(const ModuleBase& module)
{
    const QString port = module.selectedPortName();
    return !port.isEmpty() && port != QLatin1String(NoPortName);
}

QString portText(const QString& port)
{
    return port.isEmpty() || port == QLatin1String(NoPortName) ? ModuleListEntry::tr("no port") : port;
}

QString ageWords(qint64 ms)
{
    // Whole seconds, rounded down, choose the wording: 59999 ms gives 59 s, 125000 ms gives 2 min
    // 5 s, and 3725000 ms gives 1 h 2 min, where the seconds are dropped.
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return ModuleListEntry::tr("Last reply %1 s ago").arg(seconds);
    if (seconds < 3600)
        return ModuleListEntry::tr("Last reply %1 min %2 s ago").arg(seconds / 60).arg(seconds % 60);
    return ModuleListEntry::tr("Last reply %1 h %2 min ago").arg(seconds / 3600).arg((seconds / 60) % 60);
}

} // namespace

const QList<int>& ModuleListEntry::baudRates()
{
    static const QList<int> rates{9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    return rates;
}

ModuleListEntry::ModuleListEntry(ModuleBasePtr module, QWidget* parent) : QWidget(parent), module_(std::move(module))
{
    setObjectName(QStringLiteral("moduleListEntry"));
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent() needs for its
    // hover colour.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 7, 8, 7);
    layout->setHorizontalSpacing(9);
    layout->setVerticalSpacing(1);

    lamp_ = new QLabel(this);
    lamp_->setObjectName(QStringLiteral("lamp"));
    lamp_->setFixedSize(LampSize, LampSize);
    number_ = new QLabel(this);
    number_->setObjectName(QStringLiteral("number"));
    number_->setAlignment(Qt::AlignCenter);
    number_->setStyleSheet(QStringLiteral("color: #A9B1BC; font-size: 11px;"));
    number_->hide();
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setTextFormat(Qt::PlainText);
    name_->setStyleSheet(QStringLiteral("color: #F2F4F7; font-weight: bold; font-size: 13px;"));
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setTextFormat(Qt::PlainText);
    detail_->setStyleSheet(QStringLiteral("color: #A9B1BC; font-size: 11px;"));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("state"));
    state_->setTextFormat(Qt::PlainText);
    state_->setStyleSheet(QStringLiteral("color: #C9CED6; font-size: 11px;"));
    age_ = new QLabel(this);
    age_->setObjectName(QStringLiteral("age"));
    age_->setTextFormat(Qt::PlainText);
    age_->setStyleSheet(QStringLiteral("color: #A9B1BC; font-size: 11px;"));
    age_->hide();
    for (QLabel* label : {name_, detail_, state_, age_})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // long names are cut, not widening the list

    layout->addWidget(lamp_, 0, 0, Qt::AlignCenter);
    layout->addWidget(number_, 1, 0, Qt::AlignCenter);
    layout->addWidget(name_, 0, 1);
    layout->addWidget(detail_, 1, 1);
    layout->addWidget(state_, 2, 1);
    layout->addWidget(age_, 3, 1);
    layout->setColumnStretch(1, 1);

    ModuleBase* raw = module_.get();
    connect(raw, &ModuleBase::boardStatusUpdated, this, [this](EBoardStatus status) {
        // The reply is noted before refresh(), so a board that has just connected starts with an
        // age near 0 and not with that of its previous connection.
        if (status == EBoardStatus::Connected)
            noteReply();
        refresh();
    });
    connect(raw, &ModuleBase::portStatus, this, &ModuleListEntry::refresh);
    connect(raw, &ModuleBase::portsUpdated, this, &ModuleListEntry::refresh);
    // No refresh here: incoming data only restarts the clock, and the row shows it at the next
    // refresh.
    connect(raw, &ModuleBase::datarecvd, this, [this] { noteReply(); });
    refresh();
}

// The name stored in the settings, or the module type when it is empty or the module has no
// settings. The conditional yields a temporary string whose life the const reference extends to
// the end of the function.
QString ModuleListEntry::displayName(const ModuleBase& module)
{
    const std::string& name = module.settings ? module.settings->name : std::string();
    return name.empty() ? typeText(module) : QString::fromStdString(name);
}

QString ModuleListEntry::typeText(const ModuleBase& module)
{
    // board holds a page address, and its folder tells the types apart: one beginning with
    // qrc:/html/372-MCX/ gives 372-MCX. Anything else, an empty board included, falls back to the
    // model name.
    const QString board = module.settings ? QString::fromStdString(module.settings->board) : QString();
    if (board.startsWith(QLatin1String("qrc:/html/372-WQN2/")))
        return QStringLiteral("372-WQN2");
    if (board.startsWith(QLatin1String("qrc:/html/372-MCX/")))
        return QStringLiteral("372-MCX");
    return module.modelName();
}

// Judges by port and board state alone; lamp() adds the age of the last reply. With a port chosen,
// any state other than Connecting or Connected is an error, and that includes None.
ModuleListEntry::Lamp ModuleListEntry::lampFor(const ModuleBase& module)
{
    if (!hasPort(module))
        return Lamp::Off;
    switch (module.boardState()) {
    case EBoardStatus::Connecting:
        return Lamp::Partial;
    case EBoardStatus::Connected:
        return Lamp::Good;
    default:
        return Lamp::Error;
    }
}

ModuleListEntry::Lamp ModuleListEntry::lamp() const
{
    const Lamp lamp = lampFor(*module_);
    // Only a Good lamp can be downgraded, and only for a module that refreshes in the background;
    // for others, silence is not held against the connection. The error limit is tested before the
    // partial one, since an age beyond both must give Error.
    if (lamp != Lamp::Good || !module_->backgroundRefresh())
        return lamp;
    const qint64 age = lastReplyAge();
    if (age > StaleErrorMs)
        return Lamp::Error;
    return age > StalePartialMs ? Lamp::Partial : Lamp::Good;
}

QString ModuleListEntry::lampName(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Off:
        return QStringLiteral("off");
    case Lamp::Partial:
        return QStringLiteral("partial");
    case Lamp::Good:
        return QStringLiteral("good");
    case Lamp::Error:
        break;
    }
    return QStringLiteral("error");
}

QString ModuleListEntry::statusText(const ModuleBase& module)
{
    if (!hasPort(module))
        return tr("No port");
    switch (module.boardState()) {
    case EBoardStatus::Connecting:
        return tr("Connecting…");
    case EBoardStatus::Connected:
        return tr("Connected");
    case EBoardStatus::Lost:
        return tr("Lost");
    case EBoardStatus::Unavailable:
        return tr("Unavailable");
    // None leaves the switch and gets the text after it, as does a value the switch does not name.
    case EBoardStatus::None:
        break;
    }
    return tr("Not connected");
}

// -1 stands for no reply since the row was made; ageText() turns it into words of its own.
qint64 ModuleListEntry::lastReplyAge() const
{
    return lastReply_.isValid() ? lastReply_.elapsed() : -1;
}

QString ModuleListEntry::ageText() const
{
    // Calls lamp() rather than lampFor(), so a board still marked Connected gets an age once its
    // replies are overdue.
    if (!hasPort(*module_) || (module_->boardState() == EBoardStatus::Connected && lamp() == Lamp::Good))
        return QString();
    const qint64 age = lastReplyAge();
    return age < 0 ? tr("No reply yet") : ageWords(age);
}

QString ModuleListEntry::detailText() const
{
    return QStringLiteral("%1 · %2").arg(typeText(*module_), portText(module_->selectedPortName()));
}

void ModuleListEntry::noteReply()
{
    lastReply_.start();
}

void ModuleListEntry::refresh()
{
    // Called every second for every entry: widgets change only when what
    // they show does (a new style sheet alone repaints the window).
    const auto setStyle = [](QWidget* widget, const QString& style) {
        if (widget->styleSheet() != style)
            widget->setStyleSheet(style);
    };
    const Lamp lamp = this->lamp();
    // The enum value of Lamp is the index into LampStyles, so the order of the table has to follow
    // the enum. Half of the size 14 gives a radius of 7, which makes the square label round.
    setStyle(lamp_, QStringLiteral("QLabel { border-radius: %1px; %2 }")
                        .arg(LampSize / 2)
                        .arg(QLatin1String(LampStyles[static_cast<int>(lamp)])));
    const QString name = displayName(*module_);
    name_->setText(name);
    detail_->setText(detailText());
    const QString age = ageText();
    // The board state can stay Connected while replies have stopped; lamp() notices this by age,
    // and the text has to say so too.
    const bool silent = module_->boardState() == EBoardStatus::Connected && lamp != Lamp::Good;
    state_->setText(silent ? tr("Connected, not answering") : statusText(*module_));
    age_->setText(age);
    // Tested here as well as in setCollapsed(), or the next refresh would bring the label back
    // into the collapsed strip.
    age_->setVisible(!collapsed_ && !age.isEmpty());
    const QString stateColour = lamp == Lamp::Good      ? QStringLiteral("#7BE0A0")
                                : lamp == Lamp::Partial ? QStringLiteral("#FFD37A")
                                : lamp == Lamp::Error   ? QStringLiteral("#FF8F8F")
                                                        : QStringLiteral("#A9B1BC");
    setStyle(state_, QStringLiteral("color: %1; font-size: 11px;").arg(stateColour));
    const int rate = module_->settings ? module_->settings->baudrate : 115200;
    const QString status = age.isEmpty() ? state_->text() : state_->text() + QStringLiteral(" · ") + age;
    // index_ counts from 0: row 0 is shown by Ctrl+1 and row 8 by Ctrl+9, while row 9 and later
    // get no hint.
    const QString shortcut = index_ < 9 ? tr("\nCtrl+%1 shows it.").arg(index_ + 1) : QString();
    const QString tip = tr("%1\n%2 at %3 baud\n%4%5").arg(name, detailText()).arg(rate).arg(status, shortcut);
    if (toolTip() != tip)
        setToolTip(tip);
    const QString accessible = tr("%1, %2, %3").arg(name, detailText(), status);
    if (accessibleName() != accessible)
        setAccessibleName(accessible);
}

void ModuleListEntry::setIndex(int index)
{
    index_ = index;
    number_->setText(QString::number(index + 1));
    refresh();
}

void ModuleListEntry::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void ModuleListEntry::setCollapsed(bool collapsed)
{
    collapsed_ = collapsed;
    for (QLabel* label : {name_, detail_, state_})
        label->setVisible(!collapsed);
    age_->setVisible(!collapsed && !age_->text().isEmpty());
    number_->setVisible(collapsed);
    auto* grid = static_cast<QGridLayout*>(layout());
    // Collapsed, the lamp and its number stand in the middle of the strip.
    grid->setContentsMargins(12, 7, collapsed ? 2 : 8, 7);
}

void ModuleListEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovered = underMouse();
    QColor background = selected_ ? QColor(0x24, 0x3A, 0x55) : hovered ? QColor(0x2A, 0x30, 0x38) : QColor(0x20, 0x25, 0x2C);
    painter.fillRect(rect(), background);
    if (selected_)
        painter.fillRect(QRect(0, 0, 4, height()), QColor(0x35, 0x8D, 0xDE));
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0x7D, 0xB6, 0xF0), 1, Qt::DotLine));
        // drawRect() paints one pixel further than the width it is given. In a row 200 wide the
        // rectangle starts at 1 with width 197, so its right side falls on 198, leaving one pixel
        // free on both sides.
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    painter.setPen(QColor(0x14, 0x17, 0x1C));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void ModuleListEntry::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Focus is taken first, so that the arrow keys, F2 and Delete go to the clicked row.
        setFocus(Qt::MouseFocusReason);
        emit activated(module_);
    }
    QWidget::mousePressEvent(event);
}

void ModuleListEntry::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit activated(module_);
        return;
    case Qt::Key_Up:
        // The row does not know its neighbours; -1 asks for the one above and 1 for the one below.
        emit moveFocus(-1);
        return;
    case Qt::Key_Down:
        emit moveFocus(1);
        return;
    case Qt::Key_F2:
        rename();
        return;
    case Qt::Key_Delete:
        askToRemove();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// Right click, the Menu key and Shift+F10 all arrive here.
void ModuleListEntry::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildMenu(this);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                   : mapToGlobal(QPoint(width() / 3, height() / 2));
    menu->exec(at);
    // buildMenu() makes a new menu for each request; without this they would pile up as children
    // of the row.
    menu->deleteLater();
}

void ModuleListEntry::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ModuleListEntry::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

QMenu* ModuleListEntry::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("moduleMenu"));
    menu->setToolTipsVisible(true);

    QAction* renameAction = menu->addAction(tr("&Rename…"), this, &ModuleListEntry::rename);
    renameAction->setObjectName(QStringLiteral("actionRename"));
    renameAction->setShortcut(QKeySequence(Qt::Key_F2));

    QMenu* ports = menu->addMenu(tr("&Port"));
    ports->setObjectName(QStringLiteral("menuPort"));
    auto* portGroup = new QActionGroup(ports);
    // An empty name is mapped to NoPortName, so that the No port entry carries the check mark if
    // the list has it.
    const QString selected = module_->selectedPortName().isEmpty() ? QString::fromLatin1(NoPortName)
                                                                   : module_->selectedPortName();
    const auto manager = ModuleManager::instance();
    for (const QString& port : module_->portList()) {
        const bool none = port == QLatin1String(NoPortName);
        QAction* action = ports->addAction(none ? tr("No port") : PortDescription::describe(port));
        action->setData(port);
        action->setCheckable(true);
        action->setChecked(port == selected);
        portGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, port] { choosePort(port); });
    }

    QMenu* rates = menu->addMenu(tr("&Baud rate"));
    rates->setObjectName(QStringLiteral("menuBaudRate"));
    auto* rateGroup = new QActionGroup(rates);
    const int current = module_->settings ? module_->settings->baudrate : 115200;
    for (int rate : baudRates()) {
        QAction* action = rates->addAction(QString::number(rate));
        action->setData(rate);
        action->setCheckable(true);
        action->setChecked(rate == current);
        rateGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, rate] { chooseBaudRate(rate); });
    }
    rates->addSeparator();
    // A rate outside the list is shown in this entry and checked here: 250000 gives Custom
    // (250000)…, while 115200 is checked in the list above.
    QAction* custom = rates->addAction(baudRates().contains(current) ? tr("Custom…") : tr("Custom (%1)…").arg(current));
    custom->setData(0);
    custom->setCheckable(true);
    custom->setChecked(!baudRates().contains(current));
    rateGroup->addAction(custom);
    // No listed rate is 0, so chooseBaudRate() takes 0 as the request to ask for a value.
    connect(custom, &QAction::triggered, this, [this] { chooseBaudRate(0); });

    menu->addSeparator();
    QAction* removeAction = menu->addAction(tr("Re&move…"), this, &ModuleListEntry::askToRemove);
    removeAction->setObjectName(QStringLiteral("actionRemove"));
    removeAction->setShortcut(QKeySequence(Qt::Key_Delete));
    return menu;
}

void ModuleListEntry::rename()
{
    if (!module_->settings)
        return;
    QInputDialog dialog(window());
    dialog.setObjectName(QStringLiteral("renameDialog"));
    dialog.setWindowTitle(tr("Rename module"));
    dialog.setLabelText(tr("Name of the %1 module on %2 (empty for its type):")
                            .arg(typeText(*module_), portText(module_->selectedPortName())));
    dialog.setTextValue(QString::fromStdString(module_->settings->name));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // simplified() trims the ends and reduces inner runs of blanks to one, so Link A typed with
    // three spaces between is stored with one. Blanks alone leave an empty name, for which
    // displayName() shows the type.
    module_->settings->name = dialog.textValue().simplified().toStdString();
    refresh();
    emit renamed(module_);
}

void ModuleListEntry::choosePort(const QString& port)
{
    // Choosing no port, or the port this module already has, cannot clash, so the search is
    // skipped for both. Otherwise a port held by another module that is not released ends the call
    // with a warning, and the port of this module stays unchanged.
    if (port != QLatin1String(NoPortName) && port != module_->selectedPortName()) {
        for (const auto& other : ModuleManager::modules()) {
            if (other == module_ || other->isReleased() || other->selectedPortName() != port)
                continue;
            QMessageBox box(QMessageBox::Warning, tr("Port in use"),
                            tr("%1 is used by the module \"%2\" (%3).").arg(port, displayName(*other), typeText(*other)),
                            QMessageBox::Ok, window());
            box.setObjectName(QStringLiteral("portInUseBox"));
            box.setInformativeText(tr("A port serves one module. Give \"%1\" another port first, or choose another port "
                                      "for this one.")
                                       .arg(displayName(*other)));
            box.exec();
            refresh();
            return;
        }
    }
    module_->onSetSerialPort(port);
    refresh();
}

void ModuleListEntry::chooseBaudRate(int rate)
{
    // The Custom entry passes 0; the dialog limits its answer to 50 to 4000000, and cancelling
    // leaves the rate alone. Rates from the list pass straight to the module.
    if (rate <= 0) {
        bool ok = false;
        const int current = module_->settings ? module_->settings->baudrate : 115200;
        QInputDialog dialog(window());
        dialog.setObjectName(QStringLiteral("baudRateDialog"));
        dialog.setWindowTitle(tr("Baud rate"));
        dialog.setLabelText(tr("Baud rate of %1 (50 to 4000000):").arg(displayName(*module_)));
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setIntRange(50, 4000000);
        dialog.setIntValue(current);
        ok = dialog.exec() == QDialog::Accepted;
        if (!ok)
            return;
        rate = dialog.intValue();
    }
    module_->onSetBaudRate(rate);
    refresh();
}

void ModuleListEntry::askToRemove()
{
    QMessageBox box(QMessageBox::Question, tr("Remove module"),
                    tr("Remove the module \"%1\" (%2, %3) from the project?")
                        .arg(displayName(*module_), typeText(*module_), portText(module_->selectedPortName())),
                    QMessageBox::Yes | QMessageBox::Cancel, window());
    box.setObjectName(QStringLiteral("removeModuleBox"));
    box.setInformativeText(tr("Its port is closed at once."));
    // Only the label changes; the button still returns Yes, which the test below relies on.
    box.button(QMessageBox::Yes)->setText(tr("Remove"));
    // Enter pressed right after the Delete key therefore cancels.
    box.setDefaultButton(QMessageBox::Cancel);
    // The row removes nothing itself; whoever receives removeRequested() has to do it.
    if (box.exec() == QMessageBox::Yes)
        emit removeRequested(module_);
}
