/*
 * Decides which page a module type's view opens: the descriptor's homepage if it maps to a file
 * among the program's resources, otherwise one fixed page.
 */
#include "moduledescriptor.h"

#include <QFile>
#include <QFileInfo>

const QString ModuleDescriptor::BoardSelectPage = QStringLiteral("qrc:/html/board-select.html");

bool ModuleDescriptor::isCarriedPage(const QString& url)
{
    static const QString scheme = QStringLiteral("qrc:");
    // The comparison is case-sensitive, so "QRC:/html/x.html" is refused.
    if (!url.startsWith(scheme))
        return false;
    QString path = url.mid(scheme.size());
    // Drop a query or fragment; the resource is the path alone.
    for (int i = 0; i < path.size(); ++i) {
        if (path.at(i) == QLatin1Char('?') || path.at(i) == QLatin1Char('#')) {
            path.truncate(i);
            break;
        }
    }
    // "qrc:///html/x.html" and "qrc:/html/x.html" name the same resource.
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    if (path.isEmpty())
        return false;
    // Makes "qrc:html/x.html#top" test the same resource as "qrc:/html/x.html".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QFileInfo info(QLatin1Char(':') + path);
    // isFile is needed as well, since a resource directory also exists but is no page.
    return info.exists() && info.isFile();
}

QString ModuleDescriptor::effectiveHomepage() const
{
    return isCarriedPage(homepage) ? homepage : BoardSelectPage;
}
