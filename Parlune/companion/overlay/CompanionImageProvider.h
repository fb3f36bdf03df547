#pragma once

#include <QQuickImageProvider>

// Serves the companion's painted images to its view: "arrowhead", "spinner" (with "-soft" for
// the shadowed forms a compositor blends) and "glow/<width>/<height>" for a bubble's glow.
class CompanionImageProvider : public QQuickImageProvider
{
public:
    static inline const QString providerId = QStringLiteral("companion");

    CompanionImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
