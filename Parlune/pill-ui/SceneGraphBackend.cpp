#include "pill-ui/SceneGraphBackend.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

bool SceneGraphBackend::choose(bool openGLIsSoftware)
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    if (!openGLIsSoftware || !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

void SceneGraphBackend::releaseWhenHidden(QQuickWindow *window)
{
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (visible)
            return;
        // Once the hide has gone through the render loop.
        QTimer::singleShot(0, window, [window = QPointer<QQuickWindow>(window)] {
            if (window && !window->isVisible())
                window->releaseResources();
        });
    });
}
