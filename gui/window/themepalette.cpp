/*
 * Builds the two themed palettes from one button colour each: Qt derives the remaining colours
 * from it, and the code then overwrites the highlight and text brushes. Letter case in the theme
 * name does not matter. The base colours have alpha 220 and so are partly transparent, while text
 * and highlight are opaque.
 */
#include "themepalette.h"

namespace {

// Roles with a disabled variant are set for all groups first, since setting All afterwards would
// overwrite the Disabled brush.
void setTextColours(QPalette& palette, const QColor& text, const QColor& disabled)
{
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(text));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(disabled));
    palette.setBrush(QPalette::All, QPalette::Text, QBrush(text));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QBrush(disabled));
    palette.setBrush(QPalette::All, QPalette::ButtonText, QBrush(text));
    // darker(200) halves the brightness: a disabled grey of 190 becomes 95 on buttons.
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(disabled.darker(200)));
    palette.setBrush(QPalette::All, QPalette::Link, QBrush(text));
    palette.setBrush(QPalette::All, QPalette::LinkVisited, QBrush(text));
}

} // namespace

QPalette themePalette(const QString& name)
{
    const QString theme = name.toLower();
    if (theme == QLatin1String("ocean")) {
        QPalette palette(QColor(7, 38, 59, 220));
        palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(53, 141, 222, 255)));
        palette.setBrush(QPalette::All, QPalette::Shadow, QBrush(QColor(7, 38, 59, 255)));
        setTextColours(palette, QColor(235, 235, 235, 255), QColor(255, 255, 255, 255));
        return palette;
    }
    if (theme == QLatin1String("night")) {
        QPalette palette(QColor(43, 43, 43, 220));
        palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(53, 141, 222, 255)));
        setTextColours(palette, QColor(235, 235, 235, 255), QColor(190, 190, 190, 255));
        palette.setBrush(QPalette::Disabled, QPalette::Button,
                         QBrush(palette.color(QPalette::Disabled, QPalette::Button).darker(200)));
        return palette;
    }
    return QPalette();
}
