#pragma once

// How the window's Qt Quick content renders. The web view draws its pages
// through Qt Quick; with OpenGL from a software rasteriser (Mesa's llvmpipe,
// softpipe or swrast, as under Xvfb and on most virtual machines and remote
// desktops) every repaint of the window costs far more than Qt Quick's own
// software renderer, which then also keeps Chromium's compositing in
// software. So without hardware OpenGL, or without OpenGL at all, the
// program picks the software backend. A user's own QT_QUICK_BACKEND (or the
// older QMLSCENE_DEVICE) or QT_OPENGL decides instead, untouched.
//
// apply() probes with a throwaway OpenGL context, so it runs once the
// application object exists and before the first window with web content
// (and the web engine) is made; the backend is fixed from then on.

#include <QString>

#include <optional>

class RenderingPath {
public:
    enum class Choice {
        OpenGL,      // hardware OpenGL: Qt Quick's default
        Software,    // Qt Quick's software backend
        Environment, // the user's own setting stands
    };

    // The variables with which a user chooses the rendering path.
    static const char* const UserVariables[3];

    // True when the OpenGL renderer string names a software rasteriser.
    static bool softwareRenderer(const QString& renderer);

    // The choice for a user's setting (any of UserVariables set) and the
    // probe's renderer string (none: no OpenGL context could be made).
    static Choice choose(bool userSet, const std::optional<QString>& renderer);

    // The GL_RENDERER string of a throwaway context, or none when no
    // context could be made current.
    static std::optional<QString> probeRenderer();

    // Chooses, sets the Qt Quick backend accordingly and logs the choice.
    static Choice apply();
};
