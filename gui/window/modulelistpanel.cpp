/*
 * Keeps one entry widget per module in entries_ and in the layout, both in the same order, and
 * follows the module manager through its added, removed and selected signals. User actions run the
 * other way: clicks, shortcuts and menus ask the manager to select or remove, and the slots for
 * its signals update the entries. Collapsing has two sources, the user's stored choice
 * (setCollapsed) and the panel's own rule (decide), and both end in showCollapsed, which alone
 * changes the widgets. Each change to entries_ is followed by renumber, which also runs decide
 * again.
 */
#include "modulelistpanel.h"

#include "modulebase.h"
#include "modulelistentry.h"
#include "modulemanager.h"
#include "appprojects.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

ModuleListPanel::ModuleListPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ModuleListPanel"));
    // A plain QWidget subclass paints no style sheet background or border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#ModuleListPanel { background: #1A1E24; border-right: 1px solid #3A4048; }"
        "#ModuleListPanel QLabel#panelTitle { color: #C9CED6; font-size: 11px; font-weight: bold; letter-spacing: 1px; }"
        "#ModuleListPanel QLabel#emptyNote { color: #A9B1BC; font-size: 12px; }"
        "#ModuleListPanel QToolButton { color: #C9CED6; background: transparent; border: none; font-size: 14px; padding: 2px 6px; }"
        "#ModuleListPanel QToolButton:hover { background: #2A3038; }"
        "#ModuleListPanel QPushButton { color: #F2F4F7; background: #2476C2; border: 1px solid #1B5C99; border-radius: 5px;"
        " padding: 6px 10px; font-weight: bold; }"
        "#ModuleListPanel QPushButton:hover { background: #358DDE; }"
        "#ModuleListPanel QPushButton:focus { border: 1px solid #CFE4FA; }"
        "#ModuleListPanel QScrollArea, #ModuleListPanel #entryList { background: transparent; border: none; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(ExpandedWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 1, 8);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 4, 0);
    title_ = new QLabel(tr("MODULES"), this);
    title_->setObjectName(QStringLiteral("panelTitle"));
    collapseButton_ = new QToolButton(this);
    collapseButton_->setObjectName(QStringLiteral("collapseButton"));
    collapseButton_->setAutoRaise(true);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(collapseButton_);
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("entryList"));
    entryLayout_ = new QVBoxLayout(list);
    entryLayout_->setContentsMargins(0, 0, 0, 0);
    entryLayout_->setSpacing(0);
    emptyNote_ = new QLabel(tr("This project has no modules yet."), list);
    emptyNote_->setObjectName(QStringLiteral("emptyNote"));
    emptyNote_->setWordWrap(true);
    emptyNote_->setContentsMargins(12, 8, 12, 8);
    entryLayout_->addWidget(emptyNote_);
    // The stretch stays the last item, which holds the entries at the top; addEntry counts on it
    // when it inserts at count() - 1.
    entryLayout_->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    addButton_ = new QPushButton(tr("Add module"), this);
    addButton_->setObjectName(QStringLiteral("addModuleButton"));
    addButton_->setToolTip(tr("Add a module to the project"));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(6, 0, 6, 0);
    footer->addWidget(addButton_);
    layout->addLayout(footer);
    connect(addButton_, &QPushButton::clicked, this, &ModuleListPanel::addModuleRequested);
    connect(collapseButton_, &QToolButton::clicked, this, [this] { setCollapsed(!collapsed_); });

    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    const QVariant chosen = settings.value(QStringLiteral("mainwindow/moduleListCollapsed"));
    // A stored value of either kind counts as a choice, so a saved "false" keeps the panel
    // expanded even with a single module.
    userChoice_ = chosen.isValid();

    // The digit keys have consecutive codes, so i = 0 gives Ctrl+1 and place 0, and i = 8 gives
    // Ctrl+9 and place 8.
    for (int i = 0; i < 9; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_1 + i), this);
        shortcut->setObjectName(QStringLiteral("showModule%1").arg(i + 1));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { selectIndex(i); });
    }

    // The tick redraws each entry, so that the time since a module's last reply keeps counting
    // while the module itself reports nothing.
    ageTimer_.setInterval(AgeTickMs);
    connect(&ageTimer_, &QTimer::timeout, this, [this] {
        for (ModuleListEntry* entry : entries_)
            entry->refresh();
    });
    ageTimer_.start();

    // The signals report only what happens from here on, so modules that already exist are added
    // by hand and the current selection is applied after them, once their entries are there to be
    // marked.
    if (const auto manager = ModuleManager::instance()) {
        connect(manager.get(), &ModuleManager::moduleAdded, this, &ModuleListPanel::onModuleAdded);
        connect(manager.get(), &ModuleManager::moduleRemoved, this, &ModuleListPanel::onModuleRemoved);
        connect(manager.get(), &ModuleManager::moduleSelected, this, &ModuleListPanel::onModuleSelected);
        for (const auto& module : manager->moduleList())
            addEntry(module);
        onModuleSelected(manager->selectedModule());
    }
    // Calls showCollapsed and not setCollapsed, which would store a choice the user never made. It
    // also gives the buttons their first texts. With a stored choice decide then returns at once;
    // without one it picks the state.
    showCollapsed(userChoice_ && chosen.toBool());
    decide();
}

// Null when the module has no entry; addEntry relies on that to turn away duplicates.
ModuleListEntry* ModuleListPanel::entryFor(const ModuleBasePtr& module) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&module](const ModuleListEntry* entry) { return entry->module() == module; });
    return it == entries_.end() ? nullptr : *it;
}

void ModuleListPanel::setCollapsed(bool collapsed)
{
    // From here decide returns early, so later changes of width or module count leave the panel as
    // the user put it.
    userChoice_ = true;
    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    settings.setValue(QStringLiteral("mainwindow/moduleListCollapsed"), collapsed);
    showCollapsed(collapsed);
}

void ModuleListPanel::clearUserChoice()
{
    userChoice_ = false;
    QSettings settings(AppProjects::OrganisationName, AppProjects::ApplicationName);
    // The key is removed rather than set to false, because the constructor takes any stored value
    // as a choice.
    settings.remove(QStringLiteral("mainwindow/moduleListCollapsed"));
    decide();
}

void ModuleListPanel::setAvailableWidth(int width)
{
    availableWidth_ = width;
    decide();
}

void ModuleListPanel::decide()
{
    if (userChoice_)
        return;
    // The test uses ExpandedWidth even while the panel is collapsed; with the current width,
    // collapsing would free the space and make the panel expand again. A width of 1219 leaves 1023
    // and is narrow, 1220 leaves 1024 and is not. Zero, before setAvailableWidth is called, counts
    // as wide.
    const bool narrow = availableWidth_ > 0 && availableWidth_ - ExpandedWidth < PageWidth;
    // Empty, it is the way to a first module, whatever the width.
    showCollapsed(!entries_.empty() && (entries_.size() == 1 || narrow));
}

void ModuleListPanel::showCollapsed(bool collapsed)
{
    // Everything below is applied even when the state stays the same, since the constructor needs
    // it and the empty note also depends on entries_; only the signal is kept for real changes.
    const bool changed = collapsed != collapsed_;
    collapsed_ = collapsed;
    setFixedWidth(collapsed ? CollapsedWidth : ExpandedWidth);
    title_->setVisible(!collapsed);
    emptyNote_->setVisible(!collapsed && entries_.empty());
    collapseButton_->setText(collapsed ? QStringLiteral("»") : QStringLiteral("«"));
    collapseButton_->setToolTip(collapsed ? tr("Show the module list") : tr("Hide the module list"));
    addButton_->setText(collapsed ? QStringLiteral("+") : tr("Add module"));
    addButton_->setStyleSheet(collapsed ? QStringLiteral("padding: 3px 0px; font-size: 16px;") : QString());
    for (ModuleListEntry* entry : entries_)
        entry->setCollapsed(collapsed);
    if (changed)
        emit collapsedChanged(collapsed);
}

void ModuleListPanel::selectIndex(int index)
{
    // A shortcut past the end, such as Ctrl+9 with three modules, does nothing.
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    if (const auto manager = ModuleManager::instance())
        manager->SelectModule(entries_[static_cast<std::size_t>(index)]->module());
}

void ModuleListPanel::addEntry(const ModuleBasePtr& module)
{
    if (!module || entryFor(module))
        return;
    auto* entry = new ModuleListEntry(module, entryLayout_->parentWidget());
    // showCollapsed reaches only the entries that exist when it runs, so a new one takes over the
    // present state here.
    entry->setCollapsed(collapsed_);
    // Before the stretch at the end.
    entryLayout_->insertWidget(entryLayout_->count() - 1, entry);
    entries_.push_back(entry);
    connect(entry, &ModuleListEntry::activated, this, [](ModuleBasePtr chosen) {
        if (const auto manager = ModuleManager::instance())
            manager->SelectModule(chosen);
    });
    connect(entry, &ModuleListEntry::removeRequested, this, &ModuleListPanel::removeModule);
    connect(entry, &ModuleListEntry::moveFocus, this, [this, entry](int step) { moveFocusFrom(entry, step); });
    renumber();
}

// Must run after every change to entries_. The note is set here as well as in showCollapsed,
// because with a user's choice decide returns before it gets there.
void ModuleListPanel::renumber()
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i]->setIndex(static_cast<int>(i));
    emptyNote_->setVisible(!collapsed_ && entries_.empty());
    title_->setText(entries_.empty() ? tr("MODULES") : tr("MODULES (%1)").arg(entries_.size()));
    decide();
}

void ModuleListPanel::onModuleAdded(ModuleBasePtr module)
{
    // The selection is read again after adding, since the new module may already be the selected
    // one and its entry starts unmarked.
    addEntry(module);
    if (const auto manager = ModuleManager::instance())
        onModuleSelected(manager->selectedModule());
}

void ModuleListPanel::onModuleRemoved(ModuleBasePtr module)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&module](const ModuleListEntry* entry) { return entry->module() == module; });
    if (it == entries_.end())
        return;
    // The entry leaves the vector first, so the timer and the other loops no longer reach it. It
    // is hidden because removeWidget leaves it visible, and deleted later because the removal can
    // start in a signal of this same entry, whose code is then still running.
    ModuleListEntry* entry = *it;
    entries_.erase(it);
    entryLayout_->removeWidget(entry);
    entry->hide();
    entry->deleteLater();
    renumber();
}

void ModuleListPanel::onModuleSelected(ModuleBasePtr module)
{
    for (ModuleListEntry* entry : entries_)
        entry->setSelected(module && entry->module() == module);
}

void ModuleListPanel::removeModule(ModuleBasePtr module)
{
    const auto manager = ModuleManager::instance();
    if (!manager || !module)
        return;
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&module](const ModuleListEntry* entry) { return entry->module() == module; });
    // Place and selection are noted before RemoveModule changes both. With A, B, C and B shown,
    // place is 1 and C, now at 1, is shown next; with C shown, place 2 is cut to 1 and B is shown.
    // Nothing is selected when another module was shown or the manager has already picked one.
    const int place = it == entries_.end() ? 0 : static_cast<int>(it - entries_.begin());
    const bool wasShown = manager->selectedModule() == module;
    // Its port closes and its console device goes at once.
    manager->RemoveModule(module);
    emit removedByUser();
    // The view shows a neighbour rather than nothing.
    if (wasShown && !manager->selectedModule() && !entries_.empty())
        selectIndex(std::min(place, static_cast<int>(entries_.size()) - 1));
}

void ModuleListPanel::moveFocusFrom(ModuleListEntry* entry, int step)
{
    const auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it == entries_.end())
        return;
    // Focus stops at the ends without wrapping: step -1 from place 0 gives -1 and is ignored. Only
    // the focus moves, not the shown module.
    const int next = static_cast<int>(it - entries_.begin()) + step;
    if (next >= 0 && next < static_cast<int>(entries_.size()))
        entries_[static_cast<std::size_t>(next)]->setFocus(Qt::TabFocusReason);
}
