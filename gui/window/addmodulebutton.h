#pragma once

#include <QToolButton>

// A tile's tool button: a left-button double-click emits doubleClicked();
// no other double-click does anything.
class AddModuleButton : public QToolButton {
    Q_OBJECT
public:
    explicit AddModuleButton(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
