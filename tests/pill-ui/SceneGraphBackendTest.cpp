#include "pill-ui/SceneGraphBackend.h"

#include "support/EnvironmentGuard.h"
#include "support/QStringPrinter.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

// Where OpenGL would draw in software, Parlune's windows use Qt Quick's software renderer; a
// graphics card, or a renderer the user named, is left to Qt Quick.
TEST(SceneGraphBackend, SoftwareOpenGLTakesTheSoftwareRendererUnlessTheUserNamedOne)
{
    struct Case {
        const char *what;
        bool openGLIsSoftware;
        QString quickBackend; // QT_QUICK_BACKEND
        QString rhiBackend;   // QSG_RHI_BACKEND
        bool taken;
    };
    const Case cases[] = {
        {"a graphics card", false, {}, {}, false},
        {"OpenGL drawn in software", true, {}, {}, true},
        {"the user named Qt Quick's backend", true, QStringLiteral("rhi"), {}, false},
        {"the user named OpenGL", true, {}, QStringLiteral("opengl"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentGuard quick("QT_QUICK_BACKEND", c.quickBackend);
        EnvironmentGuard rhi("QSG_RHI_BACKEND", c.rhiBackend);
        QQuickWindow::setSceneGraphBackend(QString());
        EXPECT_EQ(SceneGraphBackend::choose(c.openGLIsSoftware), c.taken);
        EXPECT_EQ(QQuickWindow::sceneGraphBackend() == QLatin1String("software"), c.taken) << QQuickWindow::sceneGraphBackend().toStdString();
    }
}
