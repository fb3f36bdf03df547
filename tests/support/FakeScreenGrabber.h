#pragma once

#include "platform/ScreenGrabber.h"

#include <QColor>
#include <QScreen>

#include <algorithm>
#include <optional>

// Paints an image of the screen's size: one colour with a lighter square in the top left corner
// (so that it shows something), or one colour alone; scripted refusals and failures, and a desktop
// that asks the user (a portal) with its answer so far.
class FakeScreenGrabber final : public ScreenGrabber
{
public:
    bool allowed = true;
    std::optional<GrabError> windowsError;
    std::optional<GrabError> grabError;
    QList<Window> onScreen;
    QColor colour = Qt::darkCyan;
    bool plain = false; // one colour, nothing else: a blank screen
    bool asks = false;  // the desktop asks the user before Parlune may see the screen
    Access answer = Access::NotAsked; // the user's answer there

    int preflights = 0;
    int grabs = 0;
    QList<quint64> lastExcluded;

    bool preflight() override
    {
        ++preflights;
        return allowed;
    }
    Access access() override { return asks ? answer : ScreenGrabber::access(); }
    bool canAskAccess() override { return asks; }
    QList<Window> windows() override
    {
        if (windowsError)
            throw *windowsError;
        return onScreen;
    }
    QCoro::Task<QImage> grab(QScreen *screen, QList<quint64> excluded) override
    {
        ++grabs;
        lastExcluded = excluded;
        if (grabError)
            throw *grabError;
        QImage image(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(colour);
        if (!plain) {
            const int side = std::max(1, std::min(image.width(), image.height()) / 8);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x)
                    image.setPixelColor(x, y, colour.lighter(160));
            }
        }
        co_return image;
    }
};
