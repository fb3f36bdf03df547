#pragma once

#include "journeys/AppJourney.h"
#include "support/EventLoop.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>
#include <string>

// What a journey reads of the windows on its desktop's picture.
namespace WindowPictures {

// The part of `area` of the picture that is not `background` (a program filling the screen in
// that colour): what of it another window covers.
inline double coveredShare(const QImage &picture, QRect area, QColor background)
{
    area &= picture.rect();
    qint64 covered = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3, ++all) {
            const QColor c = picture.pixelColor(x, y);
            covered += std::abs(c.red() - background.red()) > 12 || std::abs(c.green() - background.green()) > 12
                || std::abs(c.blue() - background.blue()) > 12;
        }
    }
    return all ? double(covered) / double(all) : 0;
}

// Keeps a picture where PARLUNE_SCREENSHOT_DIR names a folder, for people to look at.
inline void keep(const QImage &picture, const QString &name)
{
    const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline std::string describe(QRect rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "×"
        + std::to_string(rect.height());
}

// The place of the first visible window titled like `title` once it has settled (a compositor may
// place a new floating window after it is mapped); empty when none shows.
inline QRect settledGeometry(AppJourney &journey, const QString &title)
{
    QRect last;
    EventLoop::runUntil(
        [&] {
            const QList<quint64> ids = journey.windows(title);
            if (ids.isEmpty())
                return false;
            const QRect now = journey.geometry(ids.first());
            const bool same = now == last;
            last = now;
            EventLoop::runFor(200);
            return same;
        },
        10000);
    return last;
}

} // namespace WindowPictures
