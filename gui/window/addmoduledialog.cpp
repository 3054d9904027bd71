/*
 * Shows a tile for each module descriptor and turns the user's choice into addModule signals,
 * after which the window closes and deletes itself. The widgets are built before the tiles, since
 * fillTiles() needs moduleGroup and both buttons. Mouse and keyboard meet in the same two slots,
 * one adding the checked tiles and one adding a single descriptor. The tiles are looked up in the
 * widget tree each time, so there is no separate list to keep in step.
 */
#include "addmoduledialog.h"

#include "addmodulebutton.h"
#include "addmoduleitem.h"
#include "modulemanager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

AddModuleDialog::AddModuleDialog(QWidget* parent) : QWidget(parent)
{
    setupUi();
    // Qt::Window keeps this a window of its own although it has a parent; without it the widget
    // would be embedded there and the modality below would not apply.
    setWindowFlags((windowFlags() | Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setWindowTitle(tr("Add Module(s)"));
    setWindowModality(Qt::ApplicationModal);
    fillTiles();
    pushButton_AddModule->setEnabled(false);
}

void AddModuleDialog::setupUi()
{
    setObjectName(QStringLiteral("AddModuleDialog"));
    resize(470, 223);
    setAutoFillBackground(false);

    auto* verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    auto* tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setUsesScrollButtons(false);
    // With a single tab the bar stays hidden, so the title "Page" is not seen.
    tabWidget->setTabBarAutoHide(true);
    auto* tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    auto* verticalLayout_3 = new QVBoxLayout(tab);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setContentsMargins(9, 9, 9, 9);

    // Holds a row at 32 pixels high while its width stays free, so that extra height goes to the
    // scroll area.
    const auto barPolicy = [](QWidget* bar) {
        bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        bar->setMinimumSize(0, 32);
        bar->setMaximumSize(16777215, 32);
        bar->setStyleSheet(QString());
    };

    auto* moduleTypeRow = new QWidget(tab);
    moduleTypeRow->setObjectName(QStringLiteral("moduleTypeRow"));
    barPolicy(moduleTypeRow);
    auto* horizontalLayout_6 = new QHBoxLayout(moduleTypeRow);
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    horizontalLayout_6->setContentsMargins(0, 0, 0, 0);
    auto* moduleLabel = new QLabel(tr("Select module(s) to add:"), moduleTypeRow);
    moduleLabel->setObjectName(QStringLiteral("moduleLabel"));
    horizontalLayout_6->addWidget(moduleLabel);
    horizontalLayout_6->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addWidget(moduleTypeRow);

    scrollArea = new QScrollArea(tab);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scrollArea->setMinimumSize(0, 0);
    scrollArea->setAutoFillBackground(true);
    scrollArea->setWidgetResizable(true);
    moduleGroup = new QWidget();
    moduleGroup->setObjectName(QStringLiteral("moduleGroup"));
    moduleGroup->setGeometry(0, 0, 444, 121);
    moduleGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The layout has to be in place before setWidget(), which also takes ownership of the
    // parentless moduleGroup.
    auto* horizontalLayout_2 = new QHBoxLayout(moduleGroup);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    scrollArea->setWidget(moduleGroup);
    verticalLayout_3->addWidget(scrollArea);

    auto* buttonBar = new QWidget(tab);
    buttonBar->setObjectName(QStringLiteral("buttonBar"));
    barPolicy(buttonBar);
    auto* horizontalLayout_9 = new QHBoxLayout(buttonBar);
    horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
    horizontalLayout_9->setContentsMargins(0, 2, 0, 2);
    horizontalLayout_9->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_9->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton_AddModule = new QPushButton(tr("Add"), buttonBar);
    pushButton_AddModule->setObjectName(QStringLiteral("pushButton_AddModule"));
    horizontalLayout_9->addWidget(pushButton_AddModule);
    pushButton_Cancel = new QPushButton(tr("Cancel"), buttonBar);
    pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    horizontalLayout_9->addWidget(pushButton_Cancel);
    verticalLayout_3->addWidget(buttonBar);

    tabWidget->addTab(tab, tr("Page"));
    verticalLayout_2->addWidget(tabWidget);

    // Connects on_pushButton_AddModule_clicked() and on_pushButton_Cancel_clicked() by matching
    // the object names of child widgets. It must come after the buttons are named and their tab
    // has joined this widget's tree; renaming a button or slot alone breaks the link.
    QMetaObject::connectSlotsByName(this);
}

// Runs in the constructor and again at each show, so it first empties the layout. The old tiles
// are deleted at once and not with deleteLater(), because tiles() searches the children and would
// still find them. The spacer has no widget, and deleting null does nothing.
void AddModuleDialog::fillTiles()
{
    QLayout* layout = moduleGroup->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& descriptor : ModuleManager::descriptors()) {
        auto* tile = new AddModuleItem(descriptor);
        connect(tile, &AddModuleItem::selectChanged, this, &AddModuleDialog::onModuleSelected);
        connect(tile, &AddModuleItem::doubleClicked, this, &AddModuleDialog::onModuleDblClicked);
        // Gives the tile its parent, moduleGroup, which is what lets tiles() find it.
        layout->addWidget(tile);
        // Filters installed last run first, so this one sees a key before the tile's own filter
        // and before the button.
        tile->button()->installEventFilter(this);
    }
    // Takes up the spare width, so the tiles stay together at the left.
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));

    // Tab goes through the tiles in their order, then Add and Cancel.
    QWidget* previous = nullptr;
    // With tiles A, B and C this links A to B, B to C, C to Add and Add to Cancel; with no tiles
    // only the last link is made.
    for (AddModuleItem* tile : tiles()) {
        if (previous)
            setTabOrder(previous, tile->button());
        previous = tile->button();
    }
    if (previous)
        setTabOrder(previous, pushButton_AddModule);
    setTabOrder(pushButton_AddModule, pushButton_Cancel);
}

QList<AddModuleItem*> AddModuleDialog::tiles() const
{
    return moduleGroup->findChildren<AddModuleItem*>();
}

void AddModuleDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fillTiles();
    // Switching the policy off and back makes the scroll area lay itself out anew.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (AddModuleItem* tile : tiles())
        tile->setChecked(false);
    // Called by hand because a tile that was already unchecked sends no signal, and Add must be
    // disabled on each show.
    onModuleSelected();
    if (!placed_ && parentWidget()) {
        placed_ = true;
        const QRect area = parentWidget()->window()->geometry();
        // A parent window of 800 by 600 at (100, 100) has its centre at (499, 399); a dialog of
        // 470 by 223 then goes to (264, 288).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (!tiles().isEmpty())
        tiles().first()->button()->setFocus(Qt::TabFocusReason);
}

// Receives the keys that the focused child left unhandled. Enter on a tile does not get here, as
// eventFilter() takes it first.
void AddModuleDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push button with the focus is pressed; elsewhere Enter is Add.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else if (pushButton_AddModule->isEnabled())
            on_pushButton_AddModule_clicked();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool AddModuleDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const QList<AddModuleItem*> all = tiles();
    const auto at = std::find_if(all.begin(), all.end(), [watched](AddModuleItem* tile) { return tile->button() == watched; });
    if (at == all.end())
        return QWidget::eventFilter(watched, event);
    const int index = int(at - all.begin());
    // The index is held at both ends without wrapping: of three tiles, Right on the last gives
    // min(2, 3) = 2 and Left on the first gives max(0, -1) = 0. Returning true keeps the button
    // from also acting on the key.
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        all.at(std::max(0, index - 1))->button()->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        all.at(std::min(int(all.size()) - 1, index + 1))->button()->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        addFromKeyboard(*at);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void AddModuleDialog::addFromKeyboard(AddModuleItem* focused)
{
    // Add is enabled exactly when some tile is checked, so its state serves as that test. Enter on
    // an unchecked tile therefore adds the checked ones and not the focused one.
    if (pushButton_AddModule->isEnabled())
        on_pushButton_AddModule_clicked();
    else
        onModuleDblClicked(focused->descriptor());
}

void AddModuleDialog::onModuleSelected()
{
    // Looks at all the tiles anew, so unchecking one leaves Add enabled while another is still
    // checked.
    const QList<AddModuleItem*> all = tiles();
    const bool any = std::any_of(all.begin(), all.end(), [](AddModuleItem* tile) { return tile->isChecked(); });
    pushButton_AddModule->setEnabled(any);
}

// Adds this descriptor alone, whatever else is checked. The tile that sent the signal still has
// work to do after it returns, which the deferred deletion in closeEvent() allows.
void AddModuleDialog::onModuleDblClicked(std::shared_ptr<ModuleDescriptor> moduleDescriptor)
{
    emit addModule(moduleDescriptor);
    close();
}

void AddModuleDialog::on_pushButton_AddModule_clicked()
{
    for (AddModuleItem* tile : tiles())
        if (tile->isChecked())
            emit addModule(tile->descriptor());
    close();
}

void AddModuleDialog::on_pushButton_Cancel_clicked()
{
    close();
}

// deleteLater() waits for the event loop, so the slot or key handler that called close() finishes
// on a live object. A closed dialog cannot be shown again, and pointers to it must not be kept.
void AddModuleDialog::closeEvent(QCloseEvent* event)
{
    setParent(nullptr);
    deleteLater();
    QWidget::closeEvent(event);
}
