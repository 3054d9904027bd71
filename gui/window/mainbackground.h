#pragma once

// The window's background: an opaque window colour with a radial gradient
// from a lighter, less saturated centre out to the window colour.

#include <QColor>
#include <QWidget>

class MainBackground : public QWidget {
    Q_OBJECT
public:
    explicit MainBackground(QWidget* parent = nullptr);

    // The gradient's centre colour for a window colour: same hue and alpha,
    // saturation 65, value raised by 50 and held at the top of the range.
    static QColor centreColour(const QColor& windowColour);

    QWidget* gradientWidget() const { return widget_Gradient; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeOpaque(const QPalette& palette);
    void updateGradient();

    QWidget* widget_Gradient = nullptr;
};
