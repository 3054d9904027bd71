#pragma once

// The view area: holds the one module web view and hands it whichever
// module the module manager selects.

#include "tdimetatypes.h"

#include <QWidget>

class ModuleWidget;

class MainView : public QWidget {
    Q_OBJECT
public:
    explicit MainView(QWidget* parent = nullptr);

    ModuleWidget* moduleWidget() const { return moduleWidget_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onModuleSelected(ModuleBasePtr modulePtr);

private:
    ModuleWidget* moduleWidget_ = nullptr; // not in the layout; resized with the view
};
