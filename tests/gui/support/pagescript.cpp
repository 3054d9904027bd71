/*
 * Makes the web engine's asynchronous script calls look synchronous by running the event loop
 * until the callback has delivered. waitForPageDrawn() builds on this: it waits for the layout,
 * marks the document, waits for two animation frames and starts again if the document was
 * replaced, all against one deadline.
 */
#include "pagescript.h"

#include "consolefixture.h"

#include <QDeadlineTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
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
    // The outcome of the wait is not needed: after a time-out the stored value is still the
    // invalid QVariant.
    guitest::waitUntil([&] { return state->first; }, timeoutMs);
    return state->second;
}

bool waitForPageDrawn(QWebEngineView* view, int timeoutMs)
{
    if (!view)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // At least 1 ms, so a step begun just as the deadline passes still gets a positive time-out.
    const auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 1)); };
    // Sizes in CSS pixels: the view's divided by its zoom.
    const auto laidOut = [&] {
        // A view 800 wide at zoom 1.25 should report an innerWidth of 640. The 1.5 pixel tolerance
        // allows for rounding: 641 gives 801.25 and still passes.
        return runPageScript(view,
                             QStringLiteral("Math.abs(window.innerWidth * %1 - %2) < 1.5 && Math.abs(window.innerHeight * %1 - %3) < 1.5")
                                 .arg(view->zoomFactor())
                                 .arg(view->width())
                                 .arg(view->height()),
                             left())
            .toBool();
    };
    // Shared by all calls, so a mark left in the same document by an earlier call does not pass
    // for the present one.
    static int serial = 0;
    while (!deadline.hasExpired()) {
        if (!guitest::waitUntil(laidOut, left()))
            return false;
        // The mark goes with the document: a page loaded meanwhile has none,
        // and is waited for in its turn.
        const int frame = ++serial;
        runPageScript(view,
                      QStringLiteral("window.drawnMark = %1; requestAnimationFrame(function () {"
                                     " requestAnimationFrame(function () { window.drawnFrame = %1; }); }); true")
                          .arg(frame),
                      left());
        QString state;
        guitest::waitUntil(
            [&] {
                state = runPageScript(view,
                                      QStringLiteral("window.drawnMark !== %1 ? 'replaced' : window.drawnFrame === %1 ? 'drawn' : ''")
                                          .arg(frame),
                                      left())
                            .toString();
                return !state.isEmpty();
            },
            left());
        // The size is checked again because the view may have been resized while the frames went
        // by. After 'replaced' the loop starts over with the new document.
        if (state == QLatin1String("drawn"))
            return laidOut();
    }
    return false;
}
