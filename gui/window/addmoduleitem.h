#pragma once

// One module type in the add-module dialog: a square tile with the type's
// picture and name. Clicking (or Space while it has the focus) checks it;
// a left double-click asks for the type at once.

#include "moduledescriptor.h"

#include <QColor>
#include <QWidget>

#include <memory>

class AddModuleButton;

class AddModuleItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int TileSize = 98;

    explicit AddModuleItem(std::shared_ptr<ModuleDescriptor> descriptor, QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool checked);
    std::shared_ptr<ModuleDescriptor> descriptor() const { return descriptor_; }
    AddModuleButton* button() const { return toolButton; }

signals:
    void selectChanged();
    void doubleClicked(std::shared_ptr<ModuleDescriptor> descriptorPtr);

private slots:
    void on_toolButton_toggled(bool checked);
    void sendDoubleClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStyle();

    std::shared_ptr<ModuleDescriptor> descriptor_;
    QColor tileColour_;
    QWidget* widget_Border = nullptr;
    AddModuleButton* toolButton = nullptr;
};
