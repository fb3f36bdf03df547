#pragma once

#include "platform/ScreenGrabber.h"

#include <QColor>
#include <QScreen>

#include <optional>

// Paints a plain image of the screen's size; scripted refusals and failures.
class FakeScreenGrabber final : public ScreenGrabber
{
public:
    bool allowed = true;
    std::optional<GrabError> windowsError;
    std::optional<GrabError> grabError;
    QList<Window> onScreen;
    QColor colour = Qt::darkCyan;

    int preflights = 0;
    int grabs = 0;
    QList<quint64> lastExcluded;

    bool preflight() override
    {
        ++preflights;
        return allowed;
    }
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
        co_return image;
    }
};
