/*
 * Turns the web engine's asynchronous script call into a blocking one: the callback fills a shared
 * result slot while the event loop runs, until the slot is marked filled or time runs out.
 */
#include "pagescript.h"

#include "consolefixture.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <utility>

QVariant runPageScript(QWebEngineView* view, const QString& script, int timeoutMs)
{
    if (!view)
        return QVariant();
    // Shared with the callback, which may come after a time-out.
    auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view->page()->runJavaScript(script, [state](const QVariant& value) {
        state->first = true;
        state->second = value;
    });
    guitest::waitUntil([&] { return state->first; }, timeoutMs);
    return state->second;
}
