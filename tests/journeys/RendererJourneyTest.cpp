// Parlune started as a user starts it, with no renderer named, on a display where OpenGL would
// draw in software (the test desktop has no graphics card): its windows take Qt Quick's software
// renderer, and the pill opens and answers as usual.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QList>
#include <QRect>

#include <algorithm>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

// What the X server is told is drawn anew in one window, rectangle by rectangle.
class WindowDamage
{
public:
    WindowDamage(const QString &display, quint64 window)
        : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        int error = 0;
        if (!m_display || !XDamageQueryExtension(m_display, &m_eventBase, &error))
            return;
        m_damage = XDamageCreate(m_display, Window(window), XDamageReportRawRectangles);
        XSync(m_display, False);
    }
    ~WindowDamage()
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isWatching() const { return m_damage != 0; }
    void read()
    {
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_eventBase + XDamageNotify) {
                const XRectangle &area = reinterpret_cast<XDamageNotifyEvent *>(&event)->area;
                recent.append(qint64(area.width) * area.height);
                if (recent.size() > 6)
                    recent.removeFirst();
            }
        }
    }

    QList<qint64> recent; // the areas of the last six rectangles drawn

private:
    Display *m_display = nullptr;
    int m_eventBase = 0;
    Damage m_damage = 0;
};

} // namespace

TEST(RendererJourney, WithoutAGraphicsCardThePillDrawsWithTheSoftwareRenderer)
{
    AppJourney::Options options;
    // What the test desktop names for every program is not what a user's session names.
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Drawn by "), QStringLiteral("the processor.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    EXPECT_TRUE(journey.log().contains("Parlune's windows use Qt Quick's software renderer")) << journey.log().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("who draws you")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("the processor."), 30000)) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The pill waits for a question: the caret blinks, and only the caret is drawn again, never the
// whole window (which through OpenGL on the processor cost a few percent of a core for nothing).
TEST(RendererJourney, TheCaretsBlinkRedrawsTheCaretNotThePill)
{
    AppJourney::Options options;
    options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    const QList<quint64> pills = journey.windows(QStringLiteral("^Parlune Pill$"));
    ASSERT_FALSE(pills.isEmpty());
    const QRect pill = journey.geometry(pills.first());
    const qint64 tenth = qint64(pill.width()) * pill.height() / 10;

    // Once the pill has settled, the last six things drawn (three blinks) are each a small part.
    WindowDamage damage(journey.display(), pills.first());
    ASSERT_TRUE(damage.isWatching());
    EXPECT_TRUE(EventLoop::runUntil([&] {
        damage.read();
        return damage.recent.size() >= 6 && *std::max_element(damage.recent.cbegin(), damage.recent.cend()) < tenth;
    }, 30000)) << "drawn lately: " << damage.recent.size() << " rectangles of up to "
               << (damage.recent.isEmpty() ? 0 : *std::max_element(damage.recent.cbegin(), damage.recent.cend()))
               << " pixels, in a window of " << pill.width() << "x" << pill.height();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
