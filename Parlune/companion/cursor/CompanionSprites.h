#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

// The companion's drawings that the software renderer cannot make itself (soft shadows, glows,
// a gradient arc), painted once into images that the view shows and transforms.
namespace CompanionSprites {
// The arrowhead's frame, and the margin its images leave around it for the shadow.
constexpr QSizeF arrowheadSize{17, 22};
constexpr double arrowheadMargin = 10;
constexpr double spinnerDiameter = 14;
constexpr double spinnerLineWidth = 2.5;
constexpr double spinnerMargin = 10;
// The onboarding video's frame and its corners.
constexpr QSizeF onboardingVideoSize{330, 186};
constexpr double onboardingVideoCornerRadius = 10;

// An upward arrowhead with a notch in its base, in `r`.
QPainterPath trianglePath(const QRectF &r);
// White arrowhead with a black outline, centred in an image of arrowheadSize + 2 × margin;
// with `shadow` the soft drop shadow under it (drawn only where a compositor blends it).
QImage arrowhead(bool shadow, qreal devicePixelRatio = 1);
// The spinner's gradient arc, centred in an image of spinnerDiameter + 2 × margin, with its glow.
QImage spinner(bool glow, qreal devicePixelRatio = 1);
// A blurred rounded rectangle: the glow of a bubble or the shadow of the waveform row.
// The image is `size` grown by 4 × blurRadius on each axis; the shape sits in its middle.
QImage softShadow(QSizeF size, double cornerRadius, const QColor &color, double blurRadius, qreal devicePixelRatio = 1);
// Blurs a premultiplied ARGB image in place (three box passes, close to a Gaussian).
void blur(QImage &image, int radius);
} // namespace CompanionSprites
