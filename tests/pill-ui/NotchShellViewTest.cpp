// The notch shell in a real window on the software renderer: the open silhouette and its close
// button in light and dark, and a closed shell that shows nothing and takes no click.
#include "pill-ui/NotchModel.h"
#include "platform/WindowStackWatcher.h"
#include "support/EventLoop.h"
#include "support/QuickViewHost.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

// The shell's shaped, translucent look is drawn where a compositing manager runs; the opaque
// look of a desktop without one has its own test on the real panel.
class CompositedDesktop final : public WindowStackWatcher
{
public:
    bool hasCompositor() const override { return true; }
    void setOwnWindows(const QList<WId> &) override {}
};

class NotchShell : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        model.close = [this] { ++closes; };
        WindowStackWatcher::install(&composited);
    }
    void TearDown() override
    {
        QuickViewHost::setDark(false);
        WindowStackWatcher::install(nullptr);
    }

    CompositedDesktop composited;

    void showShell()
    {
        view = std::make_unique<QQuickView>();
        UiModule::addTo(*view->engine());
        QSurfaceFormat format = view->format();
        format.setAlphaBufferSize(8);
        view->setFormat(format);
        view->setColor(Qt::transparent);
        view->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        view->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/pill-ui/NotchShellView.qml")));
        ASSERT_TRUE(view->errors().isEmpty()) << view->errors().constFirst().toString().toStdString();
        view->setGeometry(150, 0, 980, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    QImage grab() { return view->grabWindow().convertToFormat(QImage::Format_ARGB32); }

    static bool transparent(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
        return true;
    }

    // First and last column with paint on the row.
    static std::pair<int, int> paintedSpan(const QImage &image, int y)
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return {first, last};
    }

    void clickCloseButton()
    {
        QQuickItem *button = QuickViewHost::find(view->rootObject(), QStringLiteral("closeButton"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, button->mapToScene(QPointF(9, 9)).toPoint());
    }

    NotchModel model;
    int closes = 0;
    std::unique_ptr<QQuickView> view;
};

class OpenShell : public NotchShell, public testing::WithParamInterface<bool> {};

TEST_P(OpenShell, SilhouetteFillsItsTopRowBetweenFlaresWithTheCloseButtonTopRight)
{
    QuickViewHost::setDark(GetParam());
    model.setState(NotchState::Open);
    showShell();
    const QImage image = grab();
    if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        image.save(QDir(dir).filePath(GetParam() ? QStringLiteral("notch-dark.png") : QStringLiteral("notch-light.png")));

    const auto [first, last] = paintedSpan(image, 0);
    EXPECT_LE(first, 2);
    EXPECT_GE(last, 977);
    // Mid-height the flares leave 19 clear on each side; the 460 high shape leaves 20 below.
    const auto [midFirst, midLast] = paintedSpan(image, 240);
    EXPECT_NEAR(midFirst, 19, 1);
    EXPECT_NEAR(midLast, 960, 1);
    EXPECT_EQ(paintedSpan(image, 470).first, -1);

    QQuickItem *button = QuickViewHost::find(view->rootObject(), QStringLiteral("closeButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->mapRectToScene(QRectF(0, 0, button->width(), button->height())), QRectF(936, 14, 18, 18));
    // The icon is drawn on the panel's background: some of its pixels differ from the corner's.
    const QRgb background = image.pixel(900, 100);
    int iconPixels = 0;
    for (int y = 14; y < 32; ++y)
        for (int x = 936; x < 954; ++x)
            iconPixels += image.pixel(x, y) != background;
    EXPECT_GT(iconPixels, 40);

    clickCloseButton();
    EXPECT_EQ(closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Appearance, OpenShell, testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Dark") : std::string("Light"); });

TEST_F(NotchShell, ClosedItShowsNothingAndItsControlsTakeNoClick)
{
    showShell();
    EXPECT_TRUE(transparent(grab()));
    clickCloseButton();
    EXPECT_EQ(closes, 0);
}

TEST_F(NotchShell, ClosingShrinksAndFadesTheOpenShellToNothing)
{
    model.setState(NotchState::Open);
    showShell();
    ASSERT_FALSE(transparent(grab()));
    model.setState(NotchState::Closed);
    QQuickItem *silhouette = QuickViewHost::find(view->rootObject(), QStringLiteral("silhouette"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return silhouette->width() < 300; }));
    EXPECT_TRUE(EventLoop::runUntil([&] { return transparent(grab()); }));
    EXPECT_TRUE(EventLoop::runUntil([&] { return silhouette->size() == QSizeF(200, 32); }));
}

} // namespace
