#pragma once

// The main window's central widget: the gradient background below, the
// module list on the left and the module view filling the rest.

#include <QWidget>

class MainBackground;
class MainView;
class ModuleListPanel;

class MainWidget : public QWidget {
    Q_OBJECT
public:
    explicit MainWidget(QWidget* parent = nullptr);

    MainBackground* background() const { return background_; }
    MainView* view() const { return view_; }
    ModuleListPanel* moduleList() const { return moduleList_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MainBackground* background_ = nullptr; // not in the layout; always covers the widget
    ModuleListPanel* moduleList_ = nullptr;
    MainView* view_ = nullptr;
};
