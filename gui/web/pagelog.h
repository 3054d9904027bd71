#pragma once

#include <QLoggingCategory>

// What the module pages log: their console messages and the lines they hand
// to the bridge's qdebug. Debug and info lines are off unless turned on, for
// example QT_LOGGING_RULES="varen.page.debug=true"; warnings and errors show.
Q_DECLARE_LOGGING_CATEGORY(varenPage)
