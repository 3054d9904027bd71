/*
 * Shows the module that ModuleManager selects in one ModuleWidget, and offers a choice of boards
 * when the project has none. A board chosen there goes to addModuleFor(), which asks the manager
 * for a module; the manager's signals then drive what the view shows. Requests still pending count
 * as modules, so neither path acts while one is on its way.
 */
#include "mainview.h"

#include "modulemanager.h"
#include "modulewidget.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QTimer>

MainView::MainView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    moduleWidget_ = new ModuleWidget(this); // outside the layout, sized by resizeEvent
    if (const auto manager = ModuleManager::instance()) {
        connect(manager.get(), &ModuleManager::moduleSelected, this, &MainView::onModuleSelected);
        connect(manager.get(), &ModuleManager::moduleRemoved, this, &MainView::showBoardChoiceIfEmpty);
    }
    connect(moduleWidget_, &ModuleWidget::boardChosen, this, &MainView::addModuleFor);
}

void MainView::showBoardChoiceIfEmpty()
{
    // Runs on the next turn of the event loop and tests the state then; with this as context, the
    // call is dropped if the view is gone first.
    QTimer::singleShot(0, this, [this] {
        const auto manager = ModuleManager::instance();
        if (manager && manager->moduleList().empty() && manager->pendingRequestCount() == 0)
            moduleWidget_->showBoardChoice();
    });
}

void MainView::addModuleFor(const QString&)
{
    // Every board of the page set is a 372-KMX module to the console.
    const auto manager = ModuleManager::instance();
    if (!manager || !manager->moduleList().empty() || manager->pendingRequestCount() > 0)
        return;
    for (const auto& descriptor : manager->descriptorList()) {
        if (descriptor && descriptor->type == 4) {
            manager->AddModule(descriptor);
            return;
        }
    }
}

void MainView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    moduleWidget_->resize(event->size());
}

void MainView::onModuleSelected(ModuleBasePtr modulePtr)
{
    moduleWidget_->setModule(modulePtr);
    if (!modulePtr)
        showBoardChoiceIfEmpty();
}
