/*
 * Keeps the view on qrc addresses at two points: acceptNavigationRequest() turns others down
 * before they load, and onUrlChanged() catches those that became current unasked. Both report
 * through refuse(); the second also reloads lastAllowed_, which it records itself at each allowed
 * change.
 */
#include "resourcepage.h"

#include "pagelog.h"

#include <QDebug>

ResourcePage::ResourcePage(QObject* parent) : QWebEnginePage(parent)
{
    connect(this, &QWebEnginePage::urlChanged, this, &ResourcePage::onUrlChanged);
}

bool ResourcePage::isAllowed(const QUrl& url) { return url.scheme() == QLatin1String("qrc"); }

bool ResourcePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (isAllowed(url))
        return true;
    refuse(url, isMainFrame);
    return false;
}

void ResourcePage::onUrlChanged(const QUrl& url)
{
    // An empty address is neither refused nor remembered, so it cannot replace the page to return
    // to.
    if (url.isEmpty())
        return;
    if (isAllowed(url)) {
        lastAllowed_ = url;
        return;
    }
    // Reached without a navigation request: the page it replaced is gone,
    // so the last allowed one comes back.
    refuse(url, true);
    // Invalid until a first allowed page has been current; till then the refusal is only reported.
    if (lastAllowed_.isValid())
        load(lastAllowed_);
}

void ResourcePage::refuse(const QUrl& url, bool isMainFrame)
{
    qDebug().noquote() << "ResourcePage: refused navigation to" << url.toDisplayString()
                       << (isMainFrame ? "(page)" : "(frame)");
    emit navigationRefused(url);
}

void ResourcePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                            const QString& sourceID)
{
    switch (level) {
    // Logged as debug, which is below the category's default threshold.
    case InfoMessageLevel:
        qCDebug(varenPage).noquote() << message;
        break;
    case WarningMessageLevel:
        qCWarning(varenPage).noquote() << QStringLiteral("%1:%2:").arg(sourceID).arg(lineNumber) << message;
        break;
    case ErrorMessageLevel:
        qCCritical(varenPage).noquote() << QStringLiteral("%1:%2:").arg(sourceID).arg(lineNumber) << message;
        break;
    }
}
