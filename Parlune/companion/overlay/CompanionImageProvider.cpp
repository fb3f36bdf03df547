/*
 * Turns an image id into a painted picture for QML. The fixed drawings are kept in function
 * statics, while a glow is painted anew for each request because its size is part of the id. An
 * unknown id leaves the image null.
 */
#include "companion/overlay/CompanionImageProvider.h"

#include "companion/DS.h"
#include "companion/cursor/CompanionSprites.h"

CompanionImageProvider::CompanionImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage CompanionImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    QImage image;
    // The two fixed drawings are painted once per process.
    if (id == QLatin1String("arrowhead") || id == QLatin1String("arrowhead-soft")) {
        // Both forms are painted on the first request for either. Initialising a static is
        // thread-safe, which matters because Qt Quick may ask for images from a loader thread.
        static const QImage plain = CompanionSprites::arrowhead(false);
        static const QImage soft = CompanionSprites::arrowhead(true);
        image = id.endsWith(QLatin1String("-soft")) ? soft : plain;
    } else if (id == QLatin1String("spinner") || id == QLatin1String("spinner-soft")) {
        static const QImage plain = CompanionSprites::spinner(false);
        static const QImage soft = CompanionSprites::spinner(true);
        image = id.endsWith(QLatin1String("-soft")) ? soft : plain;
    } else if (id.startsWith(QLatin1String("glow/"))) {
        const QStringList parts = id.split(QLatin1Char('/'));
        const double width = parts.value(1).toDouble();
        const double height = parts.value(2).toDouble();
        // A missing or unreadable number parses as 0 and fails here, so the image stays null. The
        // upper bound limits the memory one id can claim. For "glow/120/40" the blur of 8 adds 32
        // on each axis, giving 152 by 72.
        if (width > 0 && height > 0 && width < 4096 && height < 4096)
            image = CompanionSprites::softShadow(QSizeF(width, height), 6, DS::Colors::overlayCursorBlue(), 8);
    } else if (id == QLatin1String("video-shadow")) {
        // The onboarding video frame's drop shadow, black; the view sets its strength.
        static const QImage shadow = CompanionSprites::softShadow(CompanionSprites::onboardingVideoSize,
                                                                  CompanionSprites::onboardingVideoCornerRadius, Qt::black, 12);
        image = shadow;
    }
    if (size)
        *size = image.size();
    return image;
}
