#pragma once

// The main window's central widget: the gradient background below, the
// module view above it filling the whole area.

#include <QWidget>

class MainBackground;
class MainView;

class MainWidget : public QWidget {
    Q_OBJECT
public:
    explicit MainWidget(QWidget* parent = nullptr);

    MainBackground* background() const { return background_; }
    MainView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MainBackground* background_ = nullptr; // not in the layout; always covers the widget
    MainView* view_ = nullptr;
};
