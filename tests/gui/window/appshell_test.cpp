// The window's colours: the theme palettes and the background's opaque
// window colour and radial gradient.

#include "mainbackground.h"
#include "themepalette.h"

#include <QApplication>
#include <QRadialGradient>
#include <QtTest>

// Checks the colours themePalette returns for a theme name and the brush MainBackground builds
// from the window colour. The theme slots compare palettes and need no window. The gradient slots
// show a background, wait until it is exposed, then read back the palettes of the widget and its
// gradientWidget; no pixels are examined. A _data slot feeds its rows to the slot of the same
// name. The application palette set by a gradient row is process-wide and stays in force for slots
// that run later.
class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void themeNamesIgnoreLetterCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("theme");
        QTest::newRow("Ocean") << "Ocean" << "ocean";
        QTest::newRow("OCEAN") << "OCEAN" << "ocean";
        QTest::newRow("night") << "night" << "night";
        QTest::newRow("NiGhT") << "NiGhT" << "night";
        // An empty theme column means the name is not known and the default palette is expected.
        QTest::newRow("unknown") << "forest" << "";
        QTest::newRow("empty") << "" << "";
    }
    void themeNamesIgnoreLetterCase()
    {
        QFETCH(QString, name);
        QFETCH(QString, theme);
        const QPalette palette = themePalette(name);
        if (theme.isEmpty()) {
            QCOMPARE(palette, QPalette());
            return;
        }
        QCOMPARE(palette, themePalette(theme));
        // Without this, the comparison above would also pass if both spellings fell through to the
        // default palette.
        QVERIFY(palette != QPalette());
    }

    void themeColours()
    {
        const QPalette ocean = themePalette(QStringLiteral("Ocean"));
        // QColor equality includes alpha: Button is translucent at 220, while Shadow below has the
        // same RGB but is opaque.
        QCOMPARE(ocean.color(QPalette::Active, QPalette::Button), QColor(7, 38, 59, 220));
        QCOMPARE(ocean.color(QPalette::Inactive, QPalette::Highlight), QColor(53, 141, 222));
        QCOMPARE(ocean.color(QPalette::Active, QPalette::Shadow), QColor(7, 38, 59));
        QCOMPARE(ocean.color(QPalette::Active, QPalette::WindowText), QColor(235, 235, 235));
        QCOMPARE(ocean.color(QPalette::Disabled, QPalette::Text), QColor(255, 255, 255));
        QCOMPARE(ocean.color(QPalette::Disabled, QPalette::ButtonText), QColor(255, 255, 255).darker(200));
        QCOMPARE(ocean.color(QPalette::Active, QPalette::LinkVisited), QColor(235, 235, 235));

        const QPalette night = themePalette(QStringLiteral("night"));
        // QPalette derives the disabled shades from this one button colour; night's disabled
        // Button must be that derived shade at half its value, which is what darker(200) gives.
        const QPalette base(QColor(43, 43, 43, 220));
        QCOMPARE(night.color(QPalette::Active, QPalette::Button), QColor(43, 43, 43, 220));
        QCOMPARE(night.color(QPalette::Disabled, QPalette::WindowText), QColor(190, 190, 190));
        QCOMPARE(night.color(QPalette::Disabled, QPalette::Button), base.color(QPalette::Disabled, QPalette::Button).darker(200));
    }

    // The centre colour is the window colour with saturation 65 and the value
    // raised by 50; a bright window colour keeps a valid centre at the top of
    // the range instead of an invalid (black) one.
    void gradientRunsFromALighterCentre_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<int>("centreValue");
        // The value is the largest RGB component, so 59 + 50 = 109.
        QTest::newRow("ocean window") << QColor(7, 38, 59, 220) << 109;
        QTest::newRow("value 205") << QColor::fromHsv(120, 200, 205, 255) << 255;
        // 206 + 50 = 256 is one past the range and must be held at 255; 205 above just reaches it.
        QTest::newRow("value 206") << QColor::fromHsv(120, 200, 206, 255) << 255;
        QTest::newRow("white") << QColor(255, 255, 255, 128) << 255;
    }
    void gradientRunsFromALighterCentre()
    {
        QFETCH(QColor, window);
        QFETCH(int, centreValue);

        QPalette palette;
        palette.setColor(QPalette::All, QPalette::Window, window);
        // Set before the background is constructed, so that it starts from this row's window
        // colour.
        QApplication::setPalette(palette);

        MainBackground background;
        background.resize(400, 300);
        background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&background));

        // The row's alpha, such as 220 or 128, is dropped here: the three-argument QColor has
        // alpha 255.
        const QColor opaque(window.red(), window.green(), window.blue());
        QCOMPARE(background.palette().color(QPalette::Active, QPalette::Window).rgba(), opaque.rgba());

        const QBrush brush = background.gradientWidget()->palette().brush(QPalette::Active, QPalette::Window);
        // The cast below relies on this check of the brush style.
        QCOMPARE(brush.style(), Qt::RadialGradientPattern);
        const auto* gradient = static_cast<const QRadialGradient*>(brush.gradient());
        QCOMPARE(gradient->center(), QPointF(200, 150));
        QCOMPARE(gradient->radius(), 600.0);
        const QGradientStops stops = gradient->stops();
        QCOMPARE(stops.size(), 2);
        const QColor centre = stops.first().second;
        QVERIFY(centre.isValid());
        QCOMPARE(centre.alpha(), 255);
        QCOMPARE(centre.value(), centreValue);
        // White has no hue, so hsvHue() is -1 and that row skips the hue and saturation checks.
        if (window.hsvHue() >= 0) { // stops are kept as RGB: allow the rounding
            QVERIFY(qAbs(centre.hsvSaturation() - 65) <= 2);
            QVERIFY(qAbs(centre.hsvHue() - window.hsvHue()) <= 1);
        }
        QCOMPARE(stops.last().second.rgba(), opaque.rgba());
    }

    void gradientFollowsTheSize()
    {
        MainBackground background;
        background.resize(300, 500);
        background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&background));
        const auto* gradient = static_cast<const QRadialGradient*>(
            background.gradientWidget()->palette().brush(QPalette::Active, QPalette::Window).gradient());
        QVERIFY(gradient);
        // Half of 300 by 500; the radius stays 600 as at 400 by 300, and both sizes have a shorter
        // side of 300.
        QCOMPARE(gradient->center(), QPointF(150, 250));
        QCOMPARE(gradient->radius(), 600.0);
    }
};

QTEST_MAIN(AppShellTest)
#include "appshell_test.moc"
