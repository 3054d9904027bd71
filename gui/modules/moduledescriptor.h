#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// One module type of the catalogue: what the user is shown for it, the page
// its view opens first and the console device kind its modules use.
// Shared by pointer and never changed once loaded.
class ModuleDescriptor {
public:
    struct Shortcut {
        QString name;
        QString url;
        QString image; // path of a picture
    };

    // The page set's own entry page, shown when a descriptor names a page
    // the program does not carry.
    static const QString BoardSelectPage; // "qrc:/html/board-select.html"

    QString name;     // model name, e.g. "372-KMX"; heads every reply text
    QImage image;     // the type's picture, loaded with the descriptor
    QString homepage; // URL of the type's first page, as the catalogue gives it
    int type = 3;     // console device kind: 3 386-PBU, 4 372-KMX
    std::vector<Shortcut> shortcuts;

    // The page a view should load for this type: the homepage when it is a
    // "qrc:" page the program carries, otherwise BoardSelectPage. The view
    // only shows the program's own pages, so anything else would stay blank.
    QString effectiveHomepage() const;

    // True when url is "qrc:<path>" and ":<path>" is among the resources.
    static bool isCarriedPage(const QString& url);
};

using ModuleDescriptorPtr = std::shared_ptr<ModuleDescriptor>;
