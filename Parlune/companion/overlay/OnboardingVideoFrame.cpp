/*
 * Shows a media player's video by routing its output into a sink and painting the latest frame.
 * Player and active state may be set in either order, because both setters call attach(), which
 * does nothing until it has both. Each frame the sink delivers replaces the held image and asks
 * for a repaint.
 */
#include "companion/overlay/OnboardingVideoFrame.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>

OnboardingVideoFrame::OnboardingVideoFrame(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

OnboardingVideoFrame::~OnboardingVideoFrame()
{
    // The sink is a member and dies after this body, so the player has to let go of it first.
    detach();
}

void OnboardingVideoFrame::setPlayer(QObject *player)
{
    if (player == m_player)
        return;
    detach();
    m_player = player;
    // The old player's last picture must not stand in for the new player's video.
    setImage({});
    attach();
    Q_EMIT playerChanged();
}

void OnboardingVideoFrame::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        attach();
    Q_EMIT activeChanged();
}

void OnboardingVideoFrame::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void OnboardingVideoFrame::attach()
{
    auto *player = qobject_cast<QMediaPlayer *>(m_player);
    // Anything but a QMediaPlayer casts to null and is left alone. A player that already feeds
    // this sink needs no second connection.
    if (!m_active || !player || (m_sink && player->videoSink() == m_sink.get()))
        return;
    if (!m_sink) {
        m_sink = std::make_unique<QVideoSink>();
        connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) { setImage(frame.toImage()); });
    }
    player->setVideoSink(m_sink.get());
    m_attached = player;
}

void OnboardingVideoFrame::detach()
{
    // Another item may have given the player its own sink since; only our own is taken away.
    if (m_attached && m_sink && m_attached->videoSink() == m_sink.get())
        m_attached->setVideoSink(nullptr);
    m_attached = nullptr;
}

void OnboardingVideoFrame::setImage(QImage image)
{
    // Read before the image is replaced, so that the signal marks only the first picture and the
    // loss of it, not every video frame.
    const bool had = hasFrame();
    m_image = std::move(image);
    update();
    if (had != hasFrame())
        Q_EMIT hasFrameChanged();
}

void OnboardingVideoFrame::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    // Fill the frame, cropping the video's longer side about its centre.
    const QSizeF source = m_image.size();
    // The larger ratio covers the frame on both axes. For a 640 by 480 video in a frame of 330 by
    // 186 it is about 0.516, so all 640 columns show but only about 361 rows, starting near row
    // 60.
    const double scale = std::max(bounds.width() / source.width(), bounds.height() / source.height());
    const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
    const QRectF crop((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(), shown.height());
    painter->drawImage(bounds, m_image, crop);
}
