/*
 * Lays the module list and the view side by side and, on each resize, stretches the background to
 * the full size and tells the list how much width there is.
 */
#include "mainwidget.h"

#include "mainbackground.h"
#include "mainview.h"
#include "modulelistpanel.h"

#include <QResizeEvent>
#include <QHBoxLayout>

MainWidget::MainWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    // Created first, because Qt stacks later siblings above earlier ones.
    background_ = new MainBackground(this); // below the view, outside the layout
    moduleList_ = new ModuleListPanel(this);
    view_ = new MainView(this);
    layout->addWidget(moduleList_);
    layout->addWidget(view_, 1);
}

void MainWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_->resize(event->size());
    moduleList_->setAvailableWidth(event->size().width());
}
