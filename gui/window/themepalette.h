#pragma once

#include <QPalette>
#include <QString>

// The application's colour themes: "ocean" and "night", in any letter
// case. Any other name gives a default-constructed palette.
QPalette themePalette(const QString& name);
