#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include <memory>
#include <QtQmlIntegration/qqmlintegration.h>

class QMediaPlayer;
class QVideoSink;

// The onboarding video in the companion's overlay: the frames of a media player, filling the
// item (cropped to keep their aspect) inside rounded corners. Painted, so that it shows on the
// software renderer too. Without a player, or before its first frame, it paints nothing: the
// frame stays transparent. It takes the player's video output only while `active`, since a
// player feeds one output and every screen has a frame; its sink (which loads the media
// backend) is made only then.
class OnboardingVideoFrame : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QMediaPlayer, or none.
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // A frame of the video is painted.
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

public:
    explicit OnboardingVideoFrame(QQuickItem *parent = nullptr);
    ~OnboardingVideoFrame() override;

    QObject *player() const { return m_player; }
    void setPlayer(QObject *player);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool hasFrame() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void playerChanged();
    void activeChanged();
    void radiusChanged();
    void hasFrameChanged();

private:
    void attach();
    void detach();
    void setImage(QImage image);

    QPointer<QObject> m_player;
    QPointer<QMediaPlayer> m_attached;
    std::unique_ptr<QVideoSink> m_sink;
    QImage m_image;
    bool m_active = false;
    double m_radius = 0;
};
