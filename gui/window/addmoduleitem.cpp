/*
 * Presents one module type as a checkable button inside a border widget. The check state lives
 * only in the button; a change of it or of the focus leads to applyStyle(), which writes the
 * border widget's style sheet anew from the button's state and tileColour_. A double-click passes
 * from the button through sendDoubleClick(), which sends the descriptor on.
 */
#include "addmoduleitem.h"

#include "addmodulebutton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

AddModuleItem::AddModuleItem(std::shared_ptr<ModuleDescriptor> descriptor, QWidget* parent)
    : QWidget(parent), descriptor_(std::move(descriptor))
{
    setObjectName(QStringLiteral("AddModuleItem"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(TileSize, TileSize);

    auto* verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    widget_Border = new QWidget(this);
    widget_Border->setObjectName(QStringLiteral("widget_Border"));
    auto* horizontalLayout = new QHBoxLayout(widget_Border);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(1, 1, 1, 1);

    toolButton = new AddModuleButton(widget_Border);
    toolButton->setObjectName(QStringLiteral("toolButton"));
    toolButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    toolButton->setIconSize(QSize(70, 70));
    toolButton->setCheckable(true);
    toolButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolButton->setAutoRaise(true);
    // No shortcut: Space checks the tile that has the focus.
    toolButton->setFocusPolicy(Qt::StrongFocus);
    horizontalLayout->addWidget(toolButton);
    verticalLayout_2->addWidget(widget_Border);

    // Links on_toolButton_toggled() to the child named "toolButton", so the name must be set
    // before this call and match the slot.
    QMetaObject::connectSlotsByName(this);

    // A null descriptor leaves a tile without text or picture.
    if (descriptor_) {
        toolButton->setText(descriptor_->name);
        toolButton->setIcon(QIcon(QPixmap::fromImage(descriptor_->image)));
    }

    // The tile's colour: the background turned back 15 degrees in hue, opaque, lightened.
    const QColor background = palette().color(backgroundRole());
    int hue = 0, saturation = 0, lightness = 0;
    background.getHsl(&hue, &saturation, &lightness);
    // Adding 360 keeps the result in 0 to 359: hue 10 gives -5 and then 355. A grey reports hue
    // -1, which becomes 344 and has no effect at saturation 0.
    hue = ((hue - 15) % 360 + 360) % 360;
    tileColour_ = QColor::fromHsl(hue, saturation, lightness, 255).toRgb().lighter(125);
    widget_Border->setStyleSheet(QStringLiteral("background-color: ") + tileColour_.name());

    connect(toolButton, &AddModuleButton::doubleClicked, this, &AddModuleItem::sendDoubleClick);
    toolButton->installEventFilter(this);
}

bool AddModuleItem::isChecked() const
{
    return toolButton->isChecked();
}

void AddModuleItem::setChecked(bool checked)
{
    // A real change also runs on_toolButton_toggled() and so emits selectChanged(); setting the
    // present state again does nothing.
    toolButton->setChecked(checked);
}

void AddModuleItem::on_toolButton_toggled(bool)
{
    applyStyle();
    emit selectChanged();
}

void AddModuleItem::applyStyle()
{
    // The tile with the keyboard focus shows it: a dashed border, or a
    // thicker one when it is checked.
    const bool focused = toolButton->hasFocus();
    // A checked tile is lightened once more: a tile colour of value 160 is shown at 200.
    if (toolButton->isChecked())
        widget_Border->setStyleSheet(QStringLiteral("border: %1 solid palette(highlight); background-color: ")
                                         .arg(focused ? QStringLiteral("2px") : QStringLiteral("1px")) +
                                     tileColour_.lighter(125).name() + QLatin1Char(';'));
    else
        widget_Border->setStyleSheet((focused ? QStringLiteral("border: 1px dashed palette(highlight); ") : QString()) +
                                     QStringLiteral("background-color: ") + tileColour_.name());
}

bool AddModuleItem::eventFilter(QObject* watched, QEvent* event)
{
    // Qt moves the focus before it sends these events, so hasFocus() in applyStyle() already gives
    // the new state. The event is only observed and goes on to the button.
    if (watched == toolButton && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        applyStyle();
    return QWidget::eventFilter(watched, event);
}

void AddModuleItem::sendDoubleClick()
{
    emit doubleClicked(descriptor_);
    // The first click of the pair may have checked the tile; this clears it again.
    toolButton->setChecked(false);
}
