#pragma once

// The add-module dialog: one tile per module descriptor of the module
// manager. Add emits addModule once per checked tile, in tile order; a
// double-click on a tile emits it for that tile alone. Closing the dialog
// deletes it (deferred).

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

private:
    void setupUi();
    void fillTiles();

    QWidget* moduleGroup = nullptr;
    QScrollArea* scrollArea = nullptr;
    QPushButton* pushButton_AddModule = nullptr;
    QPushButton* pushButton_Cancel = nullptr;
};
