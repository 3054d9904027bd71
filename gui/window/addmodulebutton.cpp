#include "addmodulebutton.h"

#include <QMouseEvent>

AddModuleButton::AddModuleButton(QWidget* parent) : QToolButton(parent) {}

void AddModuleButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The toolkit's own handling is left out on purpose: the first click of
    // the pair has already checked the tile.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
