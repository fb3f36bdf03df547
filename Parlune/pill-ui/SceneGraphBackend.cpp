#include "pill-ui/SceneGraphBackend.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

bool SceneGraphBackend::choose(bool openGLIsSoftware)
{
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    if (!openGLIsSoftware || !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}
