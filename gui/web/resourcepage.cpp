#include "resourcepage.h"

#include "pagelog.h"

#include <QDebug>

ResourcePage::ResourcePage(QObject* parent) : QWebEnginePage(parent) {}

bool ResourcePage::isAllowed(const QUrl& url) { return url.scheme() == QLatin1String("qrc"); }

bool ResourcePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (isAllowed(url))
        return true;
    qDebug().noquote() << "ResourcePage: refused navigation to" << url.toDisplayString()
                       << (isMainFrame ? "(page)" : "(frame)");
    emit navigationRefused(url);
    return false;
}

void ResourcePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                            const QString& sourceID)
{
    switch (level) {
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
