#pragma once

// Runs a script in a web view's page and waits for its result, and waits
// for a page to be drawn, for tests.

#include <QString>
#include <QVariant>

class QWebEngineView;

// The script's result, or an invalid QVariant when there is no view or no
// result came within timeoutMs (the event loop runs meanwhile).
QVariant runPageScript(QWebEngineView* view, const QString& script, int timeoutMs = 5000);

// Waits until the page's viewport has the view's present size and the page
// has drawn a frame since (two animation frames have passed), a page that
// is replaced meanwhile (a load under way) in its turn: what a picture of
// the window taken now shows is the page laid out for that size. False
// when that did not happen within timeoutMs.
bool waitForPageDrawn(QWebEngineView* view, int timeoutMs = 30000);
