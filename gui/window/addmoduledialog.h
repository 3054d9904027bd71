#pragma once

// The add-module dialog: one tile per module descriptor of the module
// manager. Add emits addModule once per checked tile, in tile order; a
// double-click on a tile emits it for that tile alone. Closing the dialog
// deletes it (deferred). By keyboard: Tab or the arrow keys move between
// the tiles, Space checks one, Enter adds (the checked tiles, else the one
// with the focus), Esc closes. It opens centred on its parent window.

#include "moduledescriptor.h"

#include <QWidget>

#include <memory>

class AddModuleItem;
class QPushButton;
class QScrollArea;

class AddModuleDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddModuleDialog(QWidget* parent = nullptr);

    // The tiles, in the order they were made.
    QList<AddModuleItem*> tiles() const;

signals:
    void addModule(std::shared_ptr<ModuleDescriptor> moduleDescriptor);

public slots:
    void onModuleSelected();
    void onModuleDblClicked(std::shared_ptr<ModuleDescriptor> moduleDescriptor);
    void on_pushButton_AddModule_clicked();
    void on_pushButton_Cancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void fillTiles();
    // Enter on a tile: the checked tiles, or this one when none is checked.
    void addFromKeyboard(AddModuleItem* focused);

    QWidget* moduleGroup = nullptr;
    QScrollArea* scrollArea = nullptr;
    QPushButton* pushButton_AddModule = nullptr;
    QPushButton* pushButton_Cancel = nullptr;
    bool placed_ = false; // centred on the parent at the first show
};
