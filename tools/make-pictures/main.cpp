// make-pictures icon OUTPUT [SIZE]   the program's icon, SIZE pixels square
//                                    (default 48): the window icon and the
//                                    desktop's icons, in any format Qt writes
//                                    (e.g. .ico, .png), or scalable when
//                                    OUTPUT ends in .svg
// make-pictures module NAME OUTPUT   a module card labelled NAME (e.g. .png)
//
// Runs without a display (offscreen platform). Exit status 0 on success.

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// Shared by both pictures: Dark is the icon's plate and the lower end of the card's gradient, Blue
// the loop and the port dots, Light the pulse and the lettering.
const QColor Dark(0x1e, 0x23, 0x2b);
const QColor Blue(0x2f, 0x8f, 0xe0);
const QColor Light(0xe8, 0xee, 0xf4);

// The icon is drawn on a 48 by 48 grid, scaled to the size asked for.
const int IconGrid = 48;
const int LargestIcon = 1024;

void paintIcon(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(double(size) / IconGrid, double(size) / IconGrid);
    p.setPen(Qt::NoPen);
    p.setBrush(Dark);
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);
    // A fibre loop with its light pulse.
    p.setPen(QPen(Blue, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(9, 9, 30, 30), 40 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Light);
    p.drawEllipse(QPointF(24, 24), 5, 5);
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintIcon(p, size);
    return image;
}

// Paints from back to front, as later shapes cover earlier ones. The positions are fixed pixels
// for a 240 by 150 image and have to be moved together if the size changes.
QImage drawModule(const QString& name)
{
    QImage image(240, 150, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The card.
    QLinearGradient body(0, 0, 0, 150);
    body.setColorAt(0, QColor(0x3a, 0x42, 0x4f));
    body.setColorAt(1, Dark);
    p.setPen(QPen(QColor(0x58, 0x63, 0x73), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 14, 232, 122), 10, 10);

    // Front-panel ports: two optical cages and a serial header.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 2; ++i) {
        p.setBrush(QColor(0x12, 0x15, 0x1a));
        p.drawRoundedRect(QRectF(18 + i * 44, 30, 36, 24), 3, 3);
        p.setBrush(Blue);
        // The dot sits in the middle of its cage: the second cage starts at x 62 and is 36 wide,
        // so its centre is 80, which is 36 + 44.
        p.drawEllipse(QPointF(36 + i * 44, 42), 4, 4);
    }
    p.setBrush(QColor(0x12, 0x15, 0x1a));
    p.drawRoundedRect(QRectF(170, 30, 52, 18), 3, 3);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(QColor(0xc8, 0xa0, 0x40));
        // The pins lie at x 178 to 214, centred in the header that spans 170 to 222.
        p.drawEllipse(QPointF(178 + i * 9, 39), 2.2, 2.2);
    }
    // Status lamps.
    const QColor lamps[] = {QColor(0x3c, 0xc8, 0x5a), QColor(0xf0, 0xb0, 0x30), QColor(0x55, 0x5d, 0x68)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(lamps[i]);
        p.drawEllipse(QPointF(24 + i * 16, 72), 5, 5);
    }

    // The model name.
    QFont font(QStringLiteral("Sans"));
    // A size in pixels keeps the lettering the same whatever resolution the platform reports.
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Light);
    p.drawText(QRectF(10, 86, 220, 44), Qt::AlignCenter, name);
    return image;
}

bool saveSvgIcon(int size, const char* path)
{
    QSvgGenerator svg;
    svg.setFileName(QString::fromLocal8Bit(path));
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setTitle(QStringLiteral("Varen Diagnostics"));
    svg.setDescription(QStringLiteral("The program's icon: a fibre loop with its light pulse"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "make-pictures: cannot write %s\n", path);
        return false;
    }
    paintIcon(p, size);
    return p.end();
}

bool save(const QImage& image, const char* path)
{
    // No format is set, so the writer goes by the suffix of the file name.
    QImageWriter writer(QString::fromLocal8Bit(path));
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "make-pictures: cannot write %s: %s\n", path, qPrintable(writer.errorString()));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("icon")) {
        bool ok = true;
        const int size = args.size() == 4 ? args.at(3).toInt(&ok) : IconGrid;
        if (!ok || size < 1 || size > LargestIcon) {
            std::fprintf(stderr, "make-pictures: icon SIZE is 1 to %d pixels, not %s\n", LargestIcon, argv[3]);
            return 2;
        }
        if (args.at(2).endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
            return saveSvgIcon(size, argv[2]) ? 0 : 1;
        return save(drawIcon(size), argv[2]) ? 0 : 1;
    }
    if (args.size() == 4 && args.at(1) == QLatin1String("module"))
        return save(drawModule(args.at(2)), argv[3]) ? 0 : 1;
    std::fprintf(stderr, "usage: make-pictures icon OUTPUT [SIZE] | make-pictures module NAME OUTPUT\n");
    return 2;
}
