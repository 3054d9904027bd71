/*
 * Paints the background by giving an inner widget a palette whose window brush is a radial
 * gradient. The gradient is rebuilt when the application's palette changes and on each resize,
 * since its centre and radius come from the size. This widget's own palette supplies the plain
 * colour from which both ends of the gradient are made.
 */
#include "mainbackground.h"

#include <QApplication>
#include <QEvent>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>

MainBackground::MainBackground(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainBackground"));
    resize(713, 459);
    setWindowTitle(QStringLiteral("Form"));
    setAutoFillBackground(false);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    widget_Gradient = new QWidget(this);
    widget_Gradient->setObjectName(QStringLiteral("widget_Gradient"));
    widget_Gradient->setAutoFillBackground(true);
    auto* verticalLayout_2 = new QVBoxLayout(widget_Gradient);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(2, 2, 2, 2);
    verticalLayout->addWidget(widget_Gradient);

    makeOpaque(QApplication::palette());
}

QColor MainBackground::centreColour(const QColor& windowColour)
{
    int hue = 0, saturation = 0, value = 0, alpha = 0;
    windowColour.getHsv(&hue, &saturation, &value, &alpha);
    // A bright window colour would push the value past the colour model's
    // range, which makes the colour invalid (drawn black); hold it at the top.
    return QColor::fromHsv(hue, 65, std::min(value + 50, 255), alpha);
}

bool MainBackground::event(QEvent* event)
{
    // The setPalette() calls made from here send PaletteChange, a different type, so this branch
    // does not set itself off again.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        makeOpaque(QApplication::palette());
        updateGradient();
    }
    return QWidget::event(event);
}

void MainBackground::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The constructor makes no gradient; the resize event Qt delivers before the first show does.
    updateGradient();
}

void MainBackground::makeOpaque(const QPalette& source)
{
    QColor colour = source.color(source.currentColorGroup(), QPalette::Window);
    // With an opaque colour no palette is set here.
    if (colour.alpha() == 255)
        return;
    colour.setAlpha(255);
    QPalette opaque(source);
    opaque.setBrush(QPalette::All, QPalette::Window, QBrush(colour));
    setPalette(opaque);
}

void MainBackground::updateGradient()
{
    const QPalette own = palette();
    const QColor window = own.color(own.currentColorGroup(), QPalette::Window);
    if (!window.isValid())
        return;
    const QColor centre = centreColour(window);
    // At 713 by 459 the centre is (356, 229) and the radius 918. The corners are about 424 away,
    // so even they are less than halfway to the window colour.
    QRadialGradient gradient(width() / 2, height() / 2, 2 * std::min(width(), height()));
    gradient.setColorAt(0, QColor(centre.red(), centre.green(), centre.blue(), 255));
    gradient.setColorAt(1, QColor(window.red(), window.green(), window.blue(), 255));
    QPalette shaded(own);
    shaded.setBrush(QPalette::All, QPalette::Window, QBrush(gradient));
    // Set on the inner widget alone, so palette() here keeps a plain colour for the next call to
    // read.
    widget_Gradient->setPalette(shaded);
}
