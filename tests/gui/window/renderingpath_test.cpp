// The rendering path: which OpenGL renderers count as software, what is
// chosen from the user's setting and the probe, and that apply() leaves a
// user's setting alone and picks the software backend without OpenGL (the
// offscreen platform has none). Under Xvfb the program itself is checked by
// gui.run_screenshot.

#include "renderingpath.h"

#include <QQuickWindow>
#include <QtTest>

// Runs a table of renderer names through RenderingPath::choose(), then calls
// RenderingPath::apply() in the live process and compares the scene graph backend before and
// after. The test cases share the process environment and the Qt Quick backend, so their order
// matters: those that expect an unchanged backend run before the one that switches it to software.
// The metatype declaration lets a Choice travel through the data table from a _data function to
// QFETCH.
Q_DECLARE_METATYPE(RenderingPath::Choice)

class RenderingPathTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        // Each row below must stream its values in this column order and with these types, because
        // Qt Test checks them when the row is filled.
        QTest::addColumn<bool>("userSet");
        QTest::addColumn<bool>("contextMade");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<RenderingPath::Choice>("choice");
        const auto software = RenderingPath::Choice::Software;
        const auto opengl = RenderingPath::Choice::OpenGL;
        const auto user = RenderingPath::Choice::Environment;
        QTest::newRow("llvmpipe") << false << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << software;
        QTest::newRow("softpipe") << false << true << "softpipe" << software;
        QTest::newRow("swrast") << false << true << "Software Rasterizer" << software;
        QTest::newRow("SwiftShader") << false << true << "Google SwiftShader" << software;
        QTest::newRow("Windows GDI") << false << true << "GDI Generic" << software;
        QTest::newRow("Windows basic") << false << true << "Microsoft Basic Render Driver" << software;
        // With contextMade true this reaches choose() as an optional holding an empty string,
        // while the next row reaches it as nullopt; both must give Software.
        QTest::newRow("empty string") << false << true << "" << software;
        QTest::newRow("no context") << false << false << "" << software;
        QTest::newRow("Intel") << false << true << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << opengl;
        // LLVM in a name does not by itself mean software: this row and llvmpipe both contain
        // "LLVM 15.0.6", yet this one must give OpenGL.
        QTest::newRow("AMD (LLVM compiler)") << false << true
                                             << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)" << opengl;
        QTest::newRow("NVIDIA") << false << true << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << opengl;
        QTest::newRow("VMware host GPU") << false << true << "SVGA3D; build: RELEASE;  LLVM;" << opengl;
        QTest::newRow("virgl") << false << true << "virgl (Mesa Intel(R) Xe Graphics)" << opengl;
        // The user's setting outranks the probe, whether that found hardware, a software renderer
        // or no context.
        QTest::newRow("user, hardware") << true << true << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << user;
        QTest::newRow("user, llvmpipe") << true << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << user;
        QTest::newRow("user, no context") << true << false << "" << user;
    }

    void choice()
    {
        QFETCH(bool, userSet);
        QFETCH(bool, contextMade);
        QFETCH(QString, renderer);
        QFETCH(RenderingPath::Choice, choice);
        const std::optional<QString> probed = contextMade ? std::optional<QString>(renderer) : std::nullopt;
        QCOMPARE(RenderingPath::choose(userSet, probed), choice);
    }

    // Each variable a user sets keeps the backend as Qt would pick it.
    void userSettingIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("QT_QUICK_BACKEND") << QByteArray("QT_QUICK_BACKEND") << QByteArray("rhi");
        QTest::newRow("QMLSCENE_DEVICE") << QByteArray("QMLSCENE_DEVICE") << QByteArray("softwarecontext");
        QTest::newRow("QT_OPENGL") << QByteArray("QT_OPENGL") << QByteArray("desktop");
    }

    void userSettingIsLeftAlone()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        // Start without any of these variables, so that only the one named by the row can account
        // for the Environment result.
        for (const char* variable : RenderingPath::UserVariables)
            qunsetenv(variable);
        const QString backend = QQuickWindow::sceneGraphBackend();
        qputenv(name.constData(), value);
        QCOMPARE(RenderingPath::apply(), RenderingPath::Choice::Environment);
        qunsetenv(name.constData());
        QCOMPARE(QQuickWindow::sceneGraphBackend(), backend);
    }

    // Last: the backend, once set, stays for the process.
    void noOpenGLPicksSoftware()
    {
        for (const char* variable : RenderingPath::UserVariables)
            qunsetenv(variable);
        // Checked before apply() so that a platform with working OpenGL fails here, at the
        // precondition, and not at the choice that depends on it.
        QVERIFY(!RenderingPath::probeRenderer());
        QCOMPARE(RenderingPath::apply(), RenderingPath::Choice::Software);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    }
};

QTEST_MAIN(RenderingPathTest)
#include "renderingpath_test.moc"
