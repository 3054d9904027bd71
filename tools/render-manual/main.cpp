// render-manual INPUT OUTPUT.pdf
//
// INPUT is Markdown (.md) or HTML (any other name). The PDF is A4 with the
// document's first heading as its title. Runs without a display. Exit
// status 0 on success.

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

namespace {

// A family whose glyphs all have one width, for the document's code.
QString fixedFamily()
{
    const QFontDatabase fonts;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (fonts.isFixedPitch(system.family()))
        return system.family();
    for (const QString& family : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                  QStringLiteral("Noto Mono"), QStringLiteral("Monospace")})
        if (fonts.families().contains(family) && fonts.isFixedPitch(family))
            return family;
    for (const QString& family : fonts.families())
        if (fonts.isFixedPitch(family))
            return family;
    return system.family();
}

// Code is set in a fixed-pitch font, and code blocks never wrap: a command
// copied from the PDF comes out as it was written, line by line.
void setCode(QTextDocument& document)
{
    const QString family = fixedFamily();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool codeBlock = block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
                               block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage) ||
                               block.blockFormat().nonBreakableLines();
        if (codeBlock) {
            QTextBlockFormat format = block.blockFormat();
            format.setNonBreakableLines(true);
            QTextCursor(block).setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!codeBlock && !fragment.charFormat().fontFixedPitch())
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setFontFamily(family);
            format.setFontFixedPitch(true);
            if (codeBlock)
                format.setFontPointSize(9.0);
            cursor.mergeCharFormat(format);
        }
    }
}

} // namespace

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
    // No ligatures: text copied from the PDF has the letters it shows
    // ("fi", never one "ﬁ" character), in prose and in commands alike.
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("h1 { color: #1e3a5f; } h2 { color: #1e3a5f; } code { font-family: monospace; }"));
    if (QFileInfo(args.at(1)).suffix().compare(QLatin1String("md"), Qt::CaseInsensitive) == 0)
        document.setMarkdown(text);
    else
        document.setHtml(text);
    setCode(document);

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
