#include "mainview.h"

#include "modulemanager.h"
#include "modulewidget.h"

#include <QGridLayout>
#include <QResizeEvent>

MainView::MainView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    moduleWidget_ = new ModuleWidget(this); // outside the layout, sized by resizeEvent
    if (const auto manager = ModuleManager::instance())
        connect(manager.get(), &ModuleManager::moduleSelected, this, &MainView::onModuleSelected);
}

void MainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    moduleWidget_->resize(event->size());
}

void MainView::onModuleSelected(ModuleBasePtr modulePtr)
{
    moduleWidget_->setModule(modulePtr);
}
