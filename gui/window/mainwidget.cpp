#include "mainwidget.h"

#include "mainbackground.h"
#include "mainview.h"

#include <QResizeEvent>
#include <QVBoxLayout>

MainWidget::MainWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    background_ = new MainBackground(this); // below the view, outside the layout
    view_ = new MainView(this);
    layout->addWidget(view_);
}

void MainWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_->resize(event->size());
}
