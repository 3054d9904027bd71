#include "resourcepage.h"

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
