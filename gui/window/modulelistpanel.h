#pragma once

// The module list beside the module view: one entry per module of the
// project, in the module manager's order, the shown module marked. A click
// (or Ctrl+1 to Ctrl+9) shows a module; each entry's menu renames it,
// chooses its port and baud rate, or removes it. The panel collapses to a
// strip of lamps; "Add module" opens the add-module dialog.
//
// Until the user collapses or expands it (a choice kept in the application
// settings), the panel collapses itself where the list would cost the pages
// their width: while the project holds a single module (nothing to choose
// between), and while the window is too narrow to give the view the
// PageWidth the pages are laid out for beside the expanded list.

#include "tdimetatypes.h"

#include <QTimer>
#include <QWidget>

#include <vector>

class ModuleListEntry;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class ModuleListPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int ExpandedWidth = 196;
    static constexpr int CollapsedWidth = 40;
    static constexpr int AgeTickMs = 1000;
    static constexpr int PageWidth = 1024;

    explicit ModuleListPanel(QWidget* parent = nullptr);

    const std::vector<ModuleListEntry*>& entries() const { return entries_; }
    ModuleListEntry* entryFor(const ModuleBasePtr& module) const;
    bool isCollapsed() const { return collapsed_; }
    QPushButton* addButton() const { return addButton_; }
    QToolButton* collapseButton() const { return collapseButton_; }

    // Whether the user has chosen; false while the panel decides itself.
    bool hasUserChoice() const { return userChoice_; }
    // The width the panel and the view share (the central widget's).
    void setAvailableWidth(int width);

public slots:
    // The user's choice (the panel's button): kept, also for later runs.
    void setCollapsed(bool collapsed);
    // Back to deciding itself.
    void clearUserChoice();
    // Shows the module at the 0-based place, if there is one.
    void selectIndex(int index);

signals:
    void addModuleRequested();
    // The user removed a module (its entry's menu).
    void removedByUser();
    void collapsedChanged(bool collapsed);

private slots:
    void onModuleAdded(ModuleBasePtr module);
    void onModuleRemoved(ModuleBasePtr module);
    void onModuleSelected(ModuleBasePtr module);

private:
    void addEntry(const ModuleBasePtr& module);
    void renumber();
    void removeModule(ModuleBasePtr module);
    void moveFocusFrom(ModuleListEntry* entry, int step);
    void showCollapsed(bool collapsed);
    void decide();

    std::vector<ModuleListEntry*> entries_;
    QVBoxLayout* entryLayout_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QToolButton* collapseButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QTimer ageTimer_;
    bool collapsed_ = false;
    bool userChoice_ = false;
    int availableWidth_ = 0;
};
