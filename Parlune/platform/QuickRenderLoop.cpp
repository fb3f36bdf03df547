#include "platform/QuickRenderLoop.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

PARLUNE_LOGGING_CATEGORY(lcQuickRenderLoop, "QuickRenderLoop")

namespace {
bool drawsWithOpenGL()
{
    const QByteArray backend = qgetenv("QT_QUICK_BACKEND").isEmpty() ? qgetenv("QMLSCENE_DEVICE") : qgetenv("QT_QUICK_BACKEND");
    const QByteArray api = qgetenv("QSG_RHI_BACKEND");
    return (backend.isEmpty() || backend == "rhi") && (api.isEmpty() || api == "opengl" || api == "gl");
}

// The renderer OpenGL names for this display; empty when no context can be made.
QByteArray openGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}
} // namespace

void QuickRenderLoop::chooseForDriver()
{
    if (qEnvironmentVariableIsSet("QSG_RENDER_LOOP") || !drawsWithOpenGL())
        return;
    const QByteArray renderer = openGLRenderer();
    const bool software = renderer.contains("llvmpipe") || renderer.contains("softpipe") || renderer.contains("Software Rasterizer");
    if (!software)
        return;
    qputenv("QSG_RENDER_LOOP", "basic");
    Log::line(lcQuickRenderLoop(), QStringLiteral("Brenvoll: OpenGL draws through %1; the windows draw one at a time on the GUI thread")
                                       .arg(QString::fromLatin1(renderer)));
}
