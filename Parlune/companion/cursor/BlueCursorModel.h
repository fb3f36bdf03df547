#pragma once

#include "companion/CompanionManager.h"
#include "companion/cursor/CompanionSprites.h"
#include "companion/cursor/Fade.h"
#include "companion/cursor/Spring.h"
#include "platform/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

class PointerTracker;

// The companion cursor of one screen: it follows the pointer 35 pt right of and 25 pt below it,
// shows the arrowhead, the waveform or the spinner by the companion's voice state, and flies to a
// located element on its screen, points at it with a typed bubble and flies back. Positions are
// this screen's own points (top-left origin); the view only draws these properties, and the
// overlay window reads drawnBounds()/drawnRegion() to cover exactly what is drawn.
class BlueCursorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CompanionManager *companion READ companion CONSTANT)
    Q_PROPERTY(QRectF screenFrame READ screenFrame CONSTANT)
    Q_PROPERTY(bool isFirstAppearance READ isFirstAppearance CONSTANT)
    // Centre of the arrowhead, waveform and spinner; bubbles hang from it.
    Q_PROPERTY(QPointF cursorPosition READ cursorPosition NOTIFY cursorPositionChanged)
    // Where the view draws that centre, in the overlay window's own pixels: while the companion
    // only follows, this stays put and the window moves, so following re-renders nothing.
    Q_PROPERTY(QPointF viewCursor READ viewCursor NOTIFY viewCursorChanged)
    // The pointer is on this screen: gates the bubbles.
    Q_PROPERTY(bool isCursorOnThisScreen READ isCursorOnThisScreen NOTIFY isCursorOnThisScreenChanged)
    Q_PROPERTY(int navigationMode READ navigationModeValue NOTIFY navigationModeChanged)
    Q_PROPERTY(double triangleRotationDegrees READ triangleRotationDegrees NOTIFY triangleRotationDegreesChanged)
    Q_PROPERTY(double flightScale READ flightScale NOTIFY flightScaleChanged)
    Q_PROPERTY(QString navigationBubbleText READ navigationBubbleText NOTIFY navigationBubbleChanged)
    Q_PROPERTY(double navigationBubbleOpacity READ navigationBubbleOpacity NOTIFY navigationBubbleChanged)
    Q_PROPERTY(double navigationBubbleScale READ navigationBubbleScale NOTIFY navigationBubbleChanged)
    // The bubble's natural size, measured by the view.
    Q_PROPERTY(QSizeF navigationBubbleSize READ navigationBubbleSize WRITE setNavigationBubbleSize NOTIFY navigationBubbleSizeChanged)
    Q_PROPERTY(bool showsNavigationBubble READ showsNavigationBubble NOTIFY navigationBubbleChanged)
    Q_PROPERTY(double arrowheadOpacity READ arrowheadOpacity NOTIFY visibilityChanged)
    Q_PROPERTY(double waveformOpacity READ waveformOpacity NOTIFY visibilityChanged)
    Q_PROPERTY(double spinnerOpacity READ spinnerOpacity NOTIFY visibilityChanged)
    // The nine waveform bars (WaveformBar), left to right.
    Q_PROPERTY(QList<QObject *> bars READ bars CONSTANT)
    // The spinner's turn in degrees, a full turn every 0.8 s.
    Q_PROPERTY(double spinnerAngle READ spinnerAngle NOTIFY spinnerAngleChanged)
    // The welcome bubble: shown while the pointer is on this screen, showWelcome is set and the
    // text is not empty.
    Q_PROPERTY(QString welcomeText READ welcomeText WRITE setWelcomeText NOTIFY layersChanged)
    Q_PROPERTY(bool showWelcome READ showWelcome WRITE setShowWelcome NOTIFY layersChanged)
    // The welcome bubble's opacity as drawn; a new value eases out over 0.5 s.
    Q_PROPERTY(double bubbleOpacity READ bubbleOpacity WRITE setBubbleOpacity NOTIFY layersChanged)
    Q_PROPERTY(bool showsWelcomeBubble READ showsWelcomeBubble NOTIFY layersChanged)
    // The natural size of the welcome or onboarding-prompt bubble, whichever the view measured last.
    Q_PROPERTY(QSizeF bubbleSize READ bubbleSize WRITE setBubbleSize NOTIFY bubbleSizeChanged)
    // The companion's onboarding prompt bubble, and its opacity eased out over 0.4 s.
    Q_PROPERTY(bool showsOnboardingPrompt READ showsOnboardingPrompt NOTIFY layersChanged)
    Q_PROPERTY(QString onboardingPromptText READ onboardingPromptText NOTIFY layersChanged)
    Q_PROPERTY(double onboardingPromptOpacity READ onboardingPromptOpacity NOTIFY layersChanged)
    // The companion's onboarding video player (none: the frame stays empty and transparent), and
    // the frame's opacity, eased in and out over 2 s; 0 while the pointer is on another screen.
    Q_PROPERTY(QObject *onboardingVideoPlayer READ onboardingVideoPlayer NOTIFY layersChanged)
    Q_PROPERTY(double onboardingVideoOpacity READ onboardingVideoOpacity NOTIFY layersChanged)
    Q_PROPERTY(double onboardingVideoShadowOpacity READ onboardingVideoShadowOpacity NOTIFY layersChanged)
    // The failed voice turn's message in a bubble beside the companion: it fades in over 0.4 s,
    // stays voiceTurnErrorHoldMs, fades out, and goes at once when the next turn starts. Shown
    // only while following on the pointer's screen, and never over the pointer's hot spot.
    Q_PROPERTY(QString voiceTurnErrorText READ voiceTurnErrorText NOTIFY layersChanged)
    Q_PROPERTY(double voiceTurnErrorOpacity READ voiceTurnErrorOpacity NOTIFY layersChanged)
    Q_PROPERTY(bool showsVoiceTurnError READ showsVoiceTurnError NOTIFY layersChanged)
    Q_PROPERTY(QSizeF voiceTurnErrorSize READ voiceTurnErrorSize WRITE setVoiceTurnErrorSize NOTIFY bubbleSizeChanged)
    // A compositor blends soft edges; without one the window is cut to the drawn pixels.
    Q_PROPERTY(bool softEdges READ softEdges WRITE setSoftEdges NOTIFY softEdgesChanged)
    Q_PROPERTY(QColor companionBlue READ companionBlue CONSTANT)
    Q_PROPERTY(QColor aiCommandColor READ aiCommandColor CONSTANT)

public:
    enum class NavigationMode { FollowingCursor, NavigatingToTarget, PointingAtTarget };
    Q_ENUM(NavigationMode)

    static constexpr QPointF followOffset{35, 25};
    static constexpr int barCount = 9;
    static constexpr double barWidth = 3;
    static constexpr double barGap = 2;
    static constexpr double barMaxHeight = 22;
    static constexpr double barBaseHeight = 3;
    static constexpr double returnCancelDistance = 100;
    static constexpr QSizeF onboardingVideoSize = CompanionSprites::onboardingVideoSize;
    static constexpr double onboardingVideoCornerRadius = CompanionSprites::onboardingVideoCornerRadius;
    static constexpr double bubbleCornerRadius = 6;
    static constexpr double voiceTurnErrorHoldMs = CompanionManager::voiceTurnErrorHoldMs;
    static inline const QString fullWelcomeMessage = QStringLiteral("hey! i'm pindle");
    static inline const QStringList navigationPointerPhrases = {
        QStringLiteral("right here!"), QStringLiteral("this one!"), QStringLiteral("over here!"),
        QStringLiteral("click this!"), QStringLiteral("here it is!"), QStringLiteral("found it!")};

    // A uniform draw from [low, high].
    using RandomSource = std::function<double(double low, double high)>;

    // `screenFrame` is the screen's global geometry; `tracker` supplies the pointer and the
    // follow ticks (none: the pointer is read through QCursor and nothing ticks on its own).
    BlueCursorModel(QRectF screenFrame, bool isFirstAppearance, CompanionManager *companion, PointerTracker *tracker,
                    Scheduler &scheduler = Scheduler::real(), RandomSource random = {}, QObject *parent = nullptr);
    ~BlueCursorModel() override;

    CompanionManager *companion() const { return m_companion; }
    PointerTracker *tracker() const { return m_tracker; }
    QRectF screenFrame() const { return m_screenFrame; }
    bool isFirstAppearance() const { return m_isFirstAppearance; }
    QPointF cursorPosition() const { return m_cursorPosition; }
    QPointF viewCursor() const { return m_viewCursor; }
    // What the overlay window covers, in this screen's points: the drawn bounds on whole pixels,
    // clipped to the screen; the view's origin is its top-left corner.
    QRect drawnWindow() const;
    bool isCursorOnThisScreen() const { return m_isCursorOnThisScreen; }
    NavigationMode navigationMode() const { return m_mode; }
    int navigationModeValue() const { return int(m_mode); }
    bool isReturningToCursor() const { return m_isReturningToCursor; }
    QPointF cursorPositionWhenNavigationStarted() const { return m_navigationStart; }
    double triangleRotationDegrees() const { return m_rotation; }
    double flightScale() const { return m_flightScale; }
    QString navigationBubbleText() const { return m_bubbleText; }
    double navigationBubbleOpacity() const { return m_bubbleOpacity; }
    double navigationBubbleScale() const { return m_bubbleScale; }
    QSizeF navigationBubbleSize() const { return m_bubbleSize; }
    void setNavigationBubbleSize(QSizeF size);
    bool showsNavigationBubble() const;
    double cursorOpacity() const { return m_cursorOpacity; }
    double arrowheadOpacity() const;
    double waveformOpacity() const;
    double spinnerOpacity() const;
    // Another view of the same companion flies to or points at the located element.
    bool isHeldForFlight() const;
    // Heights of the bars, in points, and their opacities.
    QVariantList barHeights() const;
    QVariantList barOpacities() const;
    QList<QObject *> bars() const { return m_bars; }
    double spinnerAngle() const { return m_spinnerAngle; }
    bool softEdges() const { return m_softEdges; }
    void setSoftEdges(bool soft);
    QString welcomeText() const { return m_welcomeText; }
    void setWelcomeText(const QString &text);
    bool showWelcome() const { return m_showWelcome; }
    void setShowWelcome(bool show);
    double bubbleOpacity() const { return m_welcomeOpacity.value(); }
    void setBubbleOpacity(double opacity);
    bool showsWelcomeBubble() const;
    QSizeF bubbleSize() const { return m_layerBubbleSize; }
    void setBubbleSize(QSizeF size);
    bool showsOnboardingPrompt() const;
    QString onboardingPromptText() const;
    double onboardingPromptOpacity() const { return m_promptOpacity.value(); }
    QObject *onboardingVideoPlayer() const;
    double onboardingVideoOpacity() const { return m_videoOpacity.value(); }
    double onboardingVideoShadowOpacity() const;
    // Where the welcome and prompt bubbles and the video frame are drawn, in this screen's points.
    QRectF layerBubbleRect() const;
    QRectF onboardingVideoRect() const;
    QString voiceTurnErrorText() const { return m_errorText; }
    double voiceTurnErrorOpacity() const { return m_errorOpacity.value(); }
    bool showsVoiceTurnError() const;
    QSizeF voiceTurnErrorSize() const { return m_errorBubbleSize; }
    void setVoiceTurnErrorSize(QSizeF size);
    QRectF voiceTurnErrorRect() const;
    QColor companionBlue() const;
    QColor aiCommandColor() const { return QColor::fromRgbF(0.65f, 0.45f, 0.95f); }

    // The view came on screen: place the companion by the pointer and start following.
    void appear();
    // The view left: stop every timer and tear down the onboarding video.
    void disappear();
    // One follow step with the pointer's global position.
    void followTick(QPoint pointer);

    // The flight (each phase carries the navigation generation it belongs to; a newer flight
    // makes the older phase's pending steps do nothing).
    void startNavigatingToElement(QPointF screenLocation);
    void animateBezierFlightArc(QPointF target, std::function<void()> onComplete);
    void startPointingAtElement();
    void streamNavigationBubbleCharacter(const QString &phrase, int characterIndex, std::function<void()> onComplete);
    void startFlyingBackToCursor();
    void finishNavigationAndResumeFollowing();
    void cancelNavigationAndResumeFollowing();

    // What this view draws, in its own points, clipped to nothing: soft edges add the shadows.
    QRectF drawnBounds() const;
    // The opaque parts (alpha of at least one half) for a window without a compositor.
    QRegion drawnRegion() const;

Q_SIGNALS:
    void cursorPositionChanged();
    void viewCursorChanged();
    void isCursorOnThisScreenChanged();
    void navigationModeChanged();
    void triangleRotationDegreesChanged();
    void flightScaleChanged();
    void navigationBubbleChanged();
    void navigationBubbleSizeChanged();
    void visibilityChanged();
    void spinnerAngleChanged();
    void softEdgesChanged();
    void layersChanged();
    void bubbleSizeChanged();
    // Something that changes drawnBounds() or drawnRegion().
    void drawnChanged();

private:
    QPointF viewPoint(QPointF global) const;
    // The centre as drawn: on whole pixels, so that following moves the same picture.
    QPointF drawnCursor() const;
    void updateViewCursor();
    QPoint readPointer() const;
    void setMode(NavigationMode mode);
    void setCursorPosition(QPointF position);
    void setRotation(double degrees, bool animated);
    void setFlightScale(double scale);
    void setBubble(const QString &text, double opacity, double scale, bool animated);
    void onLocationChanged();
    void refreshVisibility();
    void updateWaveformTicker();
    void waveformTick();
    void updateBars();
    void ensureAnimating();
    void animationTick();
    void stopFlightTimer();
    void onLayersChanged();
    void onVoiceTurnErrorChanged();
    // A bubble of `size` hung beside the companion.
    QRectF besideCompanion(QSizeF size) const;
    bool errorCoversPointer() const;
    // Eases `fade` to `target` while the view is shown, else takes it at once.
    void fadeTo(Fade &fade, double target);
    double videoOpacityTarget() const;
    // What decides the drawn shape besides where it is: following alone leaves it the same.
    using ShapeKey = std::tuple<double, double, bool, bool, bool, bool, bool, QVariantList, double, QSizeF, double, bool,
                                QSizeF, QSizeF, std::uint8_t>;
    // Which of the welcome bubble, prompt bubble and video frame are drawn, and which of them
    // are at least half opaque (what a window without a compositor shows).
    std::uint8_t layerBits() const;
    ShapeKey shapeKey() const;
    void ensureShape() const;
    QRectF computeDrawnBounds() const;
    QRegion computeDrawnRegion() const;
    QPainterPath spinnerArcPath() const;
    QPainterPath arrowheadPath() const;
    QRectF bubbleRect() const;

    QPointer<CompanionManager> m_companion;
    QPointer<PointerTracker> m_tracker;
    Scheduler &m_scheduler;
    RandomSource m_random;
    QRectF m_screenFrame;
    bool m_isFirstAppearance;

    QPointF m_cursorPosition;
    QPointF m_viewCursor;
    QPoint m_viewOrigin;
    Spring m_follow{0.2, 0.6};
    bool m_isCursorOnThisScreen = false;
    double m_cursorOpacity = 0.0;
    NavigationMode m_mode = NavigationMode::FollowingCursor;
    bool m_isReturningToCursor = false;
    QPointF m_navigationStart;
    quint64 m_generation = 0;
    Scheduler::Id m_flightTimer = 0;

    double m_rotation = -35;
    double m_rotationFrom = -35;
    double m_rotationTo = -35;
    double m_rotationElapsed = 1; // seconds into the 0.3 s turn; ≥ 0.3 when still
    double m_flightScale = 1;
    QString m_bubbleText;
    double m_bubbleOpacity = 0;
    double m_bubbleOpacityFrom = 0;
    double m_bubbleOpacityTo = 0;
    double m_bubbleOpacityElapsed = 1;
    double m_bubbleScale = 1;
    Spring m_bubbleScaleSpring{0.4, 0.6};
    QSizeF m_bubbleSize;
    Scheduler::Id m_animationTimer = 0;

    QString m_welcomeText;
    bool m_showWelcome = true;
    Fade m_welcomeOpacity{0.5, Fade::easeOut(), 1.0};
    QSizeF m_layerBubbleSize;
    Fade m_promptOpacity{0.4, Fade::easeOut()};
    Fade m_videoOpacity{2.0, Fade::easeInOut()};
    QString m_errorText;
    Fade m_errorOpacity{0.4, Fade::easeOut()};
    QSizeF m_errorBubbleSize;
    Scheduler::Id m_errorHoldTimer = 0;
    bool m_errorCoversPointer = false;
    // The pointer as last seen, in this screen's points.
    QPointF m_pointer;

    double m_waveTime = 0;
    QList<QObject *> m_bars;
    Scheduler::Id m_waveformTimer = 0;
    double m_visualPeriod = 0;
    double m_spinnerAngle = 0;
    bool m_softEdges = false;
    bool m_appeared = false;

    // The last shape worked out, and the drawn centre it was worked out at.
    mutable std::optional<ShapeKey> m_shapeKey;
    mutable QPointF m_shapeCursor;
    mutable QRectF m_shapeBounds;
    mutable QRegion m_shapeRegion;
};
