#include "companion/cursor/CompanionSprites.h"

#include "companion/DS.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
QImage blank(QSizeF logical, qreal dpr)
{
    QImage image((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void boxPass(std::vector<quint32> &src, std::vector<quint32> &dst, int width, int height, int radius, bool horizontal)
{
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> quint32 & {
            const int c = std::clamp(i, 0, length - 1);
            return horizontal ? src[size_t(line) * width + c] : src[size_t(c) * width + line];
        };
        int sum[4] = {};
        for (int i = -radius; i <= radius; ++i) {
            const quint32 p = at(i);
            for (int ch = 0; ch < 4; ++ch)
                sum[ch] += int((p >> (8 * ch)) & 0xFF);
        }
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            for (int ch = 0; ch < 4; ++ch)
                out |= quint32(sum[ch] / window) << (8 * ch);
            (horizontal ? dst[size_t(line) * width + i] : dst[size_t(i) * width + line]) = out;
            const quint32 leaving = at(i - radius);
            const quint32 entering = at(i + radius + 1);
            for (int ch = 0; ch < 4; ++ch)
                sum[ch] += int((entering >> (8 * ch)) & 0xFF) - int((leaving >> (8 * ch)) & 0xFF);
        }
    }
}
} // namespace

QPainterPath CompanionSprites::trianglePath(const QRectF &r)
{
    const double w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(r.left() + w / 2, r.top());
    path.lineTo(r.left(), r.top() + 0.86 * h);
    path.lineTo(r.left() + w / 2, r.top() + 0.66 * h);
    path.lineTo(r.right(), r.top() + 0.86 * h);
    path.closeSubpath();
    return path;
}

void CompanionSprites::blur(QImage &image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    std::vector<quint32> a(size_t(width) * height), b(a.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(&a[size_t(y) * width], image.constScanLine(y), size_t(width) * 4);
    // Three box passes of a third of the radius each approximate a Gaussian of that radius.
    const int box = std::max(1, radius / 3);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, b, width, height, box, true);
        boxPass(b, a, width, height, box, false);
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), &a[size_t(y) * width], size_t(width) * 4);
}

QImage CompanionSprites::arrowhead(bool shadow, qreal dpr)
{
    const QSizeF size(arrowheadSize.width() + 2 * arrowheadMargin, arrowheadSize.height() + 2 * arrowheadMargin);
    const QRectF frame(QPointF(arrowheadMargin, arrowheadMargin), arrowheadSize);
    const QPainterPath path = trianglePath(frame);
    QImage image = blank(size, dpr);
    if (shadow) {
        QImage soft = blank(size, dpr);
        {
            QPainter painter(&soft);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(path.translated(0, 2), QColor(0, 0, 0, int(0.4 * 255)));
        }
        blur(soft, int(std::lround(4.5 * dpr)));
        QPainter painter(&image);
        painter.drawImage(QPointF(), soft);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    QPen outline(Qt::black, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(path, outline);
    return image;
}

QImage CompanionSprites::spinner(bool glow, qreal dpr)
{
    const double side = spinnerDiameter + 2 * spinnerMargin;
    const QRectF circle(spinnerMargin + spinnerLineWidth / 2, spinnerMargin + spinnerLineWidth / 2,
                        spinnerDiameter - spinnerLineWidth, spinnerDiameter - spinnerLineWidth);
    const QColor blue = DS::Colors::overlayCursorBlue();
    auto paintArc = [&](QImage &target) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        // Clockwise from 3 o'clock the arc runs from transparent to full blue; Qt's conical
        // gradient turns the other way, hence the reversed stops.
        QConicalGradient gradient(circle.center(), 0);
        QColor clear = blue;
        clear.setAlphaF(0);
        gradient.setColorAt(0, blue);
        gradient.setColorAt(1, clear);
        QPen pen(QBrush(gradient), spinnerLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // 0.15 to 0.85 of the circle, clockwise from 3 o'clock.
        painter.drawArc(circle, -int(0.15 * 360 * 16), -int(0.70 * 360 * 16));
    };
    QImage image = blank(QSizeF(side, side), dpr);
    if (glow) {
        QImage soft = blank(QSizeF(side, side), dpr);
        paintArc(soft);
        QPainter tint(&soft);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor halo = blue;
        halo.setAlphaF(0.6);
        tint.fillRect(soft.rect(), halo);
        tint.end();
        blur(soft, int(std::lround(6 * dpr)));
        QPainter painter(&image);
        painter.drawImage(QPointF(), soft);
    }
    paintArc(image);
    return image;
}

QImage CompanionSprites::softShadow(QSizeF size, double cornerRadius, const QColor &color, double blurRadius, qreal dpr)
{
    const QSizeF total(size.width() + 4 * blurRadius, size.height() + 4 * blurRadius);
    QImage image = blank(total, dpr);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(2 * blurRadius, 2 * blurRadius), size), cornerRadius, cornerRadius);
    }
    blur(image, int(std::lround(blurRadius * dpr)));
    return image;
}
