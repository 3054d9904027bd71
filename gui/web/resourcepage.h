#pragma once

#include <QUrl>
#include <QWebEnginePage>

// A web page that shows only the program's own pages: every navigation to
// an address whose scheme is not "qrc" is refused, in the main frame and in
// inner frames alike, so no outside page ever reaches the objects on the
// page's web channel. The pages' console messages go to the "varen.page"
// logging category (pagelog.h).
//
// The engine opens a few addresses without asking (about:blank among them):
// when the page's address becomes one of those anyway, it is refused all the
// same and the last allowed page is loaded again, so the view never stays on
// a page that is not the program's own.
class ResourcePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ResourcePage(QObject* parent = nullptr);

    static bool isAllowed(const QUrl& url);

signals:
    // A navigation was refused.
    void navigationRefused(QUrl url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void onUrlChanged(const QUrl& url);
    void refuse(const QUrl& url, bool isMainFrame);

    QUrl lastAllowed_;
};
