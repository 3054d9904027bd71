// render-manual INPUT OUTPUT.pdf
//
// INPUT is Markdown (.md) or HTML (any other name). The PDF is A4 with the
// document's first heading as its title. Runs without a display. Exit
// status 0 on success.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: render-manual INPUT OUTPUT.pdf\n");
        return 2;
    }

    QFile input(args.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render-manual: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString text = QString::fromUtf8(input.readAll());

    QTextDocument document;
    QFont font(QStringLiteral("Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("h1 { color: #1e3a5f; } h2 { color: #1e3a5f; } code { font-family: monospace; }"));
    if (QFileInfo(args.at(1)).suffix().compare(QLatin1String("md"), Qt::CaseInsensitive) == 0)
        document.setMarkdown(text);
    else
        document.setHtml(text);

    QString title = QStringLiteral("User manual");
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1) {
            title = block.text();
            break;
        }
    }

    QFile::remove(args.at(2));
    QPdfWriter pdf(args.at(2));
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("render-manual"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                  QPageLayout::Millimeter));
    document.print(&pdf);

    if (QFileInfo(args.at(2)).size() <= 0) {
        std::fprintf(stderr, "render-manual: nothing written to %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
