/*
 * Decides once how Qt Quick renders, from the environment first and otherwise from the renderer
 * name an OpenGL probe reports. apply gathers these inputs, choose turns them into a decision
 * without side effects, and apply then sets the backend and logs the result.
 */
#include "renderingpath.h"

#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>

#include <algorithm>

const char* const RenderingPath::UserVariables[3] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_OPENGL"};

bool RenderingPath::softwareRenderer(const QString& renderer)
{
    // Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"), Google's
    // SwiftShader and the rasterisers of Windows.
    static const QStringList names{QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                   QStringLiteral("software rasterizer"), QStringLiteral("swrast"),
                                   QStringLiteral("swiftshader"), QStringLiteral("gdi generic"),
                                   QStringLiteral("microsoft basic render")};
    const QString text = renderer.trimmed();
    if (text.isEmpty())
        return true; // nothing that names hardware
    // Names match as substrings in any case, since drivers add details: "llvmpipe (256 bits)"
    // contains "llvmpipe".
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return text.contains(name, Qt::CaseInsensitive); });
}

RenderingPath::Choice RenderingPath::choose(bool userSet, const std::optional<QString>& renderer)
{
    if (userSet)
        return Choice::Environment;
    // A missing renderer and an empty one both lead to software; only apply's log tells them
    // apart.
    if (!renderer || softwareRenderer(*renderer))
        return Choice::Software;
    return Choice::OpenGL;
}

std::optional<QString> RenderingPath::probeRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    // The surface takes the format the context really got, so that the two are compatible in
    // makeCurrent.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A null string becomes an empty name, not nullopt, which is kept for a context that could not
    // be used.
    const QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
}

RenderingPath::Choice RenderingPath::apply()
{
    QStringList userSet;
    for (const char* name : UserVariables) {
        // A variable set to an empty value counts as unset.
        if (!qEnvironmentVariableIsEmpty(name))
            userSet << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
    }
    // With a user's setting no OpenGL context is created at all.
    const std::optional<QString> renderer = userSet.isEmpty() ? probeRenderer() : std::nullopt;
    const Choice choice = choose(!userSet.isEmpty(), renderer);
    switch (choice) {
    case Choice::Environment:
        qInfo().noquote() << "Rendering: as set by" << userSet.join(QStringLiteral(", "));
        break;
    case Choice::Software:
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        if (renderer)
            qInfo().noquote() << "Rendering: Qt Quick software backend (OpenGL renderer" << *renderer
                              << "is a software rasteriser)";
        else
            qInfo().noquote() << "Rendering: Qt Quick software backend (no OpenGL context)";
        break;
    case Choice::OpenGL:
        // choose returns OpenGL only for a renderer that holds a value, so the dereference has
        // one.
        qInfo().noquote() << "Rendering: OpenGL," << *renderer;
        break;
    }
    return choice;
}
