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
    // A project without modules shows the board choice; the board chosen
    // there becomes the project's first module. Looked at once the event
    // loop turns (a project being loaded has asked for its modules by then).
    void showBoardChoiceIfEmpty();

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onModuleSelected(ModuleBasePtr modulePtr);

private:
    void addModuleFor(const QString& board);

    ModuleWidget* moduleWidget_ = nullptr; // not in the layout; resized with the view
};
