#pragma once

// Runs a script in a web view's page and waits for its result, for tests.

#include <QString>
#include <QVariant>

class QWebEngineView;

// The script's result, or an invalid QVariant when there is no view or no
// result came within timeoutMs (the event loop runs meanwhile).
QVariant runPageScript(QWebEngineView* view, const QString& script, int timeoutMs = 5000);
