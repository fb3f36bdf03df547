/*
 * Moves one screen's companion: it trails the pointer, flies to a detected element, types a phrase
 * beside it, holds, fades and flies back. Pointer ticks drive the following, while scheduler
 * timers drive flights, fades and the waveform or spinner. Visible changes are announced through
 * drawnChanged, from which the view cursor and the drawn bounds are derived. Views of one
 * companion share a registry, so a flight on one screen hides the waveform and spinner on the
 * others. Delayed navigation steps compare a generation number to find out whether they are stale.
 * Ticks and animated fades start with appear().
 */
#include "companion/cursor/BlueCursorModel.h"

#include "companion/CompanionManager.h"
#include "companion/DS.h"
#include "companion/cursor/CompanionSprites.h"
#include "companion/cursor/FlightModel.h"
#include "companion/cursor/WaveformBar.h"
#include "pill-ui/kit/MicWaveform.h"
#include "platform/PointerTracker.h"
#include "platform/ScreenGeometry.h"

#include <QCursor>
#include <QDateTime>
#include <QHash>
#include <QLineF>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace {
constexpr double kFrameMs = 1000.0 / 60.0;
// The follower is stepped by the tracker's nominal interval, not by measured time.
constexpr double kFollowTickSeconds = PointerTracker::tickIntervalMs / 1000.0;
constexpr double kRotationSeconds = 0.3;
constexpr double kBubbleFadeSeconds = 0.5;
constexpr double kHoldMs = 3000;
// Matches kBubbleFadeSeconds: a shorter wait would start the flight back, which hides the bubble,
// before its fade had ended.
constexpr double kFadeMs = 500;
// Seconds from the Unix epoch to 2001-01-01, the waveform's time origin.
constexpr double kReferenceDateOffset = 978307200.0;
// Shadows and glows reach this far beyond their shapes.
constexpr double kArrowShadowReach = 9;
constexpr double kWaveShadowReach = 7;
constexpr double kSpinnerGlowReach = 8;
constexpr double kBubbleGlowReach = 16;
// The video frame's shadow: blurred 12 pt and dropped 6 pt.
constexpr double kVideoShadowReach = 24;
constexpr double kVideoShadowOffset = 6;
// Bits of layerBits(): each layer drawn, and drawn at least half opaque.
constexpr std::uint8_t kWelcomeDrawn = 1, kWelcomeSolid = 2, kPromptDrawn = 4, kPromptSolid = 8, kVideoDrawn = 16,
                       kVideoSolid = 32, kErrorDrawn = 64, kErrorSolid = 128;

// The views of each companion, so that one view's flight can hold the others' waveform.
QHash<const CompanionManager *, QList<BlueCursorModel *>> &viewsByCompanion()
{
    static QHash<const CompanionManager *, QList<BlueCursorModel *>> views;
    return views;
}

// generateDouble() excludes 1, so the result lies from low up to but not including high.
double uniform(double low, double high)
{
    return low + (high - low) * QRandomGenerator::global()->generateDouble();
}

QRectF centredRect(QPointF centre, QSizeF size)
{
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

// Rounds the flattened outline to whole points. Winding fill keeps overlapping parts of an outline
// filled, where the odd-even rule would punch holes in them.
QRegion regionOf(const QPainterPath &path)
{
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}
} // namespace

// An empty random source falls back to uniform(). Without a companion nothing of it is connected,
// and the arrowhead, waveform and spinner stay transparent. Pointer ticks are not connected here
// but in appear().
BlueCursorModel::BlueCursorModel(QRectF screenFrame, bool isFirstAppearance, CompanionManager *companion,
                                 PointerTracker *tracker, Scheduler &scheduler, RandomSource random, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_tracker(tracker)
    , m_scheduler(scheduler)
    , m_random(random ? std::move(random) : RandomSource(uniform))
    , m_screenFrame(screenFrame)
    , m_isFirstAppearance(isFirstAppearance)
{
    for (int i = 0; i < barCount; ++i)
        m_bars.append(new WaveformBar(this));
    updateBars();
    const QPoint pointer = readPointer();
    m_cursorPosition = viewPoint(pointer) + followOffset;
    m_follow.reset(m_cursorPosition);
    m_isCursorOnThisScreen = ScreenGeometry::contains(m_screenFrame, pointer);
    m_pointer = viewPoint(pointer);
    // First of the receivers: the window that follows reads the view's cursor already updated.
    connect(this, &BlueCursorModel::drawnChanged, this, &BlueCursorModel::updateViewCursor);
    updateViewCursor();
    if (m_companion) {
        // Being listed lets the other views see this one's mode in isHeldForFlight() and lets
        // their setMode() refresh this one.
        viewsByCompanion()[m_companion].append(this);
        CompanionManager *c = m_companion;
        connect(c, &CompanionManager::detectedElementScreenLocationChanged, this, &BlueCursorModel::onLocationChanged);
        for (auto signal : {&CompanionManager::voiceStateChanged, &CompanionManager::isPindleCursorEnabledChanged})
            connect(c, signal, this, &BlueCursorModel::refreshVisibility);
        // A new audio level reshapes the bars at once, using the wave time of the last tick; a
        // hidden waveform skips the work.
        connect(c, &CompanionManager::currentAudioPowerLevelChanged, this, [this] {
            if (waveformOpacity() > 0) {
                updateBars();
                Q_EMIT drawnChanged();
            }
        });
        for (auto signal : {&CompanionManager::showOnboardingPromptChanged, &CompanionManager::onboardingPromptTextChanged,
                            &CompanionManager::onboardingVideoPlayerChanged})
            connect(c, signal, this, &BlueCursorModel::onLayersChanged);
        // The prompt fades to the companion's own opacity, whereas the video's target also drops
        // to zero while the pointer is on another screen.
        connect(c, &CompanionManager::onboardingPromptOpacityChanged, this, [this] {
            fadeTo(m_promptOpacity, m_companion ? m_companion->onboardingPromptOpacity() : 0);
        });
        connect(c, &CompanionManager::onboardingVideoOpacityChanged, this, [this] { fadeTo(m_videoOpacity, videoOpacityTarget()); });
        connect(c, &CompanionManager::voiceTurnErrorChanged, this, &BlueCursorModel::onVoiceTurnErrorChanged);
        // Opacities already in force are taken over without a fade.
        m_promptOpacity.jumpTo(c->onboardingPromptOpacity());
        m_videoOpacity.jumpTo(videoOpacityTarget());
    }
}

BlueCursorModel::~BlueCursorModel()
{
    stopFlightTimer();
    m_scheduler.cancel(m_animationTimer);
    m_scheduler.cancel(m_waveformTimer);
    m_scheduler.cancel(m_errorHoldTimer);
    // All entries are searched, not just the one under m_companion, so removal does not depend on
    // that pointer still being set. The loop continues from the iterator erase() returns, as the
    // erased one is no longer valid.
    for (auto it = viewsByCompanion().begin(); it != viewsByCompanion().end();) {
        it->removeAll(this);
        it = it->isEmpty() ? viewsByCompanion().erase(it) : std::next(it);
    }
}

// Global to view coordinates: on a screen whose frame starts at (1920, 0), the global point (2000,
// 300) becomes (80, 300).
QPointF BlueCursorModel::viewPoint(QPointF global) const
{
    return global - m_screenFrame.topLeft();
}

// Rounding keeps the offset between two drawn positions whole, which lets drawnRegion() shift its
// cached shape by toPoint() without error.
QPointF BlueCursorModel::drawnCursor() const
{
    return {std::round(m_cursorPosition.x()), std::round(m_cursorPosition.y())};
}

// The bounds grow outwards to whole points and are then clipped to the screen, so a shape wholly
// outside it gives an empty window.
QRect BlueCursorModel::drawnWindow() const
{
    return drawnBounds().toAlignedRect() & QRect(QPoint(0, 0), m_screenFrame.size().toSize());
}

// Gives the companion's position inside the drawn window: with the window at (90, 85) and the
// cursor at (100, 100) it is (10, 15). Away from the screen edges a plain move shifts both alike,
// so the difference stays the same and no signal is sent.
void BlueCursorModel::updateViewCursor()
{
    const QRect window = drawnWindow();
    // An empty window has no usable corner, so the last origin is kept.
    if (!window.isEmpty())
        m_viewOrigin = window.topLeft();
    const QPointF cursor = drawnCursor() - QPointF(m_viewOrigin);
    if (cursor == m_viewCursor)
        return;
    m_viewCursor = cursor;
    Q_EMIT viewCursorChanged();
}

QPoint BlueCursorModel::readPointer() const
{
    return m_tracker ? m_tracker->readPosition() : QCursor::pos();
}

// Ticks do not reach a hidden view, so the pointer, the screen test and the video opacity are read
// afresh, and the companion is placed beside the pointer at once instead of gliding in from its
// old position.
void BlueCursorModel::appear()
{
    const QPoint pointer = readPointer();
    m_isCursorOnThisScreen = ScreenGeometry::contains(m_screenFrame, pointer);
    m_pointer = viewPoint(pointer);
    Q_EMIT isCursorOnThisScreenChanged();
    m_videoOpacity.jumpTo(videoOpacityTarget());
    Q_EMIT layersChanged();
    m_follow.reset(viewPoint(pointer) + followOffset);
    setCursorPosition(m_follow.position());
    // The m_appeared test stops a second appear() from connecting followTick() twice, which would
    // step the follower twice per tick.
    if (m_tracker && !m_appeared)
        connect(m_tracker, &PointerTracker::ticked, this, &BlueCursorModel::followTick);
    // Must be set before refreshVisibility(), because the waveform ticker starts only for a view
    // that has appeared.
    m_appeared = true;
    m_cursorOpacity = 1.0;
    refreshVisibility();
}

void BlueCursorModel::disappear()
{
    if (m_tracker)
        disconnect(m_tracker, &PointerTracker::ticked, this, &BlueCursorModel::followTick);
    m_appeared = false;
    stopFlightTimer();
    m_scheduler.cancel(m_animationTimer);
    m_animationTimer = 0;
    m_scheduler.cancel(m_waveformTimer);
    m_waveformTimer = 0;
    // A message left over from before does not come back with the view.
    m_scheduler.cancel(m_errorHoldTimer);
    m_errorHoldTimer = 0;
    m_errorOpacity.jumpTo(0);
    // The typing, hold and fade steps of a navigation keep no timer id to cancel; raising the
    // generation makes them do nothing when they fire.
    ++m_generation;
    if (m_companion)
        m_companion->tearDownOnboardingVideo();
}

// Runs on each tracker tick. The pointer and the screen test are updated in all modes, but the
// follower moves only in FollowingCursor, since a flight sets the position itself.
void BlueCursorModel::followTick(QPoint pointer)
{
    const bool onScreen = ScreenGeometry::contains(m_screenFrame, pointer);
    m_pointer = viewPoint(pointer);
    if (onScreen != m_isCursorOnThisScreen) {
        m_isCursorOnThisScreen = onScreen;
        Q_EMIT isCursorOnThisScreenChanged();
        fadeTo(m_videoOpacity, videoOpacityTarget());
    }
    // On the way back, a pointer that has moved more than returnCancelDistance from where it was
    // at take-off ends the flight. On the way out pointer movement does not cancel anything.
    if (m_mode == NavigationMode::NavigatingToTarget && m_isReturningToCursor) {
        if (QLineF(viewPoint(pointer), m_navigationStart).length() > returnCancelDistance)
            cancelNavigationAndResumeFollowing();
        return;
    }
    if (m_mode != NavigationMode::FollowingCursor)
        return;
    m_follow.setTarget(viewPoint(pointer) + followOffset);
    m_follow.step(kFollowTickSeconds);
    setCursorPosition(m_follow.position());
    // A companion trailing a fast pointer could hang its message over the pointer's hot spot.
    if (!m_errorText.isEmpty() && errorCoversPointer() != m_errorCoversPointer) {
        // Flipped only when the answer changes, so the layers are not announced again on each
        // tick.
        m_errorCoversPointer = !m_errorCoversPointer;
        onLayersChanged();
    }
    // The pointer may already be at rest while the companion still lags behind, so the tracker is
    // asked to keep ticking until the follower settles.
    if (!m_follow.isSettled() && m_tracker)
        m_tracker->wake();
}

void BlueCursorModel::setCursorPosition(QPointF position)
{
    if (position == m_cursorPosition)
        return;
    m_cursorPosition = position;
    Q_EMIT cursorPositionChanged();
    Q_EMIT drawnChanged();
}

void BlueCursorModel::setMode(NavigationMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT navigationModeChanged();
    Q_EMIT navigationBubbleChanged();
    // The error message shows only while following, so a change of mode can hide or reveal it.
    if (!m_errorText.isEmpty())
        Q_EMIT layersChanged();
    // The other views are refreshed too, because their isHeldForFlight() reads this view's mode.
    if (m_companion) {
        for (BlueCursorModel *view : viewsByCompanion().value(m_companion))
            view->refreshVisibility();
    } else {
        refreshVisibility();
    }
}

void BlueCursorModel::setRotation(double degrees, bool animated)
{
    m_rotationTo = degrees;
    // An animated turn starts from the angle now drawn, so interrupting a turn causes no jump.
    if (animated && m_rotation != degrees) {
        m_rotationFrom = m_rotation;
        m_rotationElapsed = 0;
        ensureAnimating();
        return;
    }
    // An elapsed time equal to the full duration marks the turn as finished; otherwise a turn
    // still running would overwrite this angle on the next frame.
    m_rotationElapsed = kRotationSeconds;
    if (m_rotation != degrees) {
        m_rotation = degrees;
        Q_EMIT triangleRotationDegreesChanged();
        Q_EMIT drawnChanged();
    }
}

void BlueCursorModel::setFlightScale(double scale)
{
    if (scale == m_flightScale)
        return;
    m_flightScale = scale;
    Q_EMIT flightScaleChanged();
    Q_EMIT drawnChanged();
}

// The text changes at once, while opacity and scale either animate from their present values or
// jump. Callers that want to change one of them pass the current target of the other.
void BlueCursorModel::setBubble(const QString &text, double opacity, double scale, bool animated)
{
    m_bubbleText = text;
    if (animated && opacity != m_bubbleOpacity) {
        m_bubbleOpacityFrom = m_bubbleOpacity;
        m_bubbleOpacityTo = opacity;
        m_bubbleOpacityElapsed = 0;
        ensureAnimating();
    } else {
        // Also reached when an animated call asks for the opacity already shown; setting the
        // elapsed time to the full duration ends any fade in progress.
        m_bubbleOpacity = m_bubbleOpacityTo = opacity;
        m_bubbleOpacityElapsed = kBubbleFadeSeconds;
    }
    const QPointF scaleTarget(scale, 0);
    if (animated) {
        m_bubbleScaleSpring.setTarget(scaleTarget);
        ensureAnimating();
    } else {
        // Spring and drawn scale are set together, so animationTick() finds them equal and has
        // nothing left to move.
        m_bubbleScaleSpring.reset(scaleTarget);
        m_bubbleScale = scale;
    }
    Q_EMIT navigationBubbleChanged();
    Q_EMIT drawnChanged();
}

void BlueCursorModel::setNavigationBubbleSize(QSizeF size)
{
    if (size == m_bubbleSize)
        return;
    m_bubbleSize = size;
    Q_EMIT navigationBubbleSizeChanged();
    Q_EMIT drawnChanged();
}

// Pointing begins with an empty text, so the bubble stays hidden until the first character is
// typed.
bool BlueCursorModel::showsNavigationBubble() const
{
    return m_mode == NavigationMode::PointingAtTarget && !m_bubbleText.isEmpty();
}

// Soft edges widen the drawn bounds by the shadow and glow reaches but leave the drawn region
// alone.
void BlueCursorModel::setSoftEdges(bool soft)
{
    if (soft == m_softEdges)
        return;
    m_softEdges = soft;
    Q_EMIT softEdgesChanged();
    Q_EMIT drawnChanged();
}

QColor BlueCursorModel::companionBlue() const
{
    return DS::Colors::overlayCursorBlue();
}

void BlueCursorModel::setWelcomeText(const QString &text)
{
    if (text == m_welcomeText)
        return;
    m_welcomeText = text;
    onLayersChanged();
}

void BlueCursorModel::setShowWelcome(bool show)
{
    if (show == m_showWelcome)
        return;
    m_showWelcome = show;
    onLayersChanged();
}

void BlueCursorModel::setBubbleOpacity(double opacity)
{
    fadeTo(m_welcomeOpacity, opacity);
}

bool BlueCursorModel::showsWelcomeBubble() const
{
    return m_isCursorOnThisScreen && m_showWelcome && !m_welcomeText.isEmpty();
}

void BlueCursorModel::setBubbleSize(QSizeF size)
{
    if (size == m_layerBubbleSize)
        return;
    m_layerBubbleSize = size;
    Q_EMIT bubbleSizeChanged();
    Q_EMIT drawnChanged();
}

bool BlueCursorModel::showsOnboardingPrompt() const
{
    return m_isCursorOnThisScreen && m_companion && m_companion->showOnboardingPrompt()
        && !m_companion->onboardingPromptText().isEmpty();
}

QString BlueCursorModel::onboardingPromptText() const
{
    return m_companion ? m_companion->onboardingPromptText() : QString();
}

QObject *BlueCursorModel::onboardingVideoPlayer() const
{
    return m_companion ? m_companion->onboardingVideoPlayer() : nullptr;
}

// The shadow fades along with the video: at a video opacity of 0.5 it is 0.4 * 0.5 = 0.2.
double BlueCursorModel::onboardingVideoShadowOpacity() const
{
    return 0.4 * m_videoOpacity.value();
}

// Zero while the pointer is on another screen, whatever the companion asks for. followTick() fades
// to the new target when the pointer crosses over.
double BlueCursorModel::videoOpacityTarget() const
{
    return m_isCursorOnThisScreen && m_companion ? m_companion->onboardingVideoOpacity() : 0;
}

void BlueCursorModel::fadeTo(Fade &fade, double target)
{
    // No frames run for a view that is not shown: it takes the value at once.
    if (!m_appeared)
        fade.jumpTo(target);
    else if (fade.animateTo(target))
        ensureAnimating();
    // Announced here as well as from the frames, because after a jump no frame would follow to
    // report the new value.
    onLayersChanged();
}

void BlueCursorModel::onLayersChanged()
{
    Q_EMIT layersChanged();
    Q_EMIT drawnChanged();
}

// The left edge lies 10 pt right of the companion and the vertical centre 18 pt below it. With the
// cursor at (100, 100), a size of 80 x 24 spans x 110 to 190 and y 106 to 130.
QRectF BlueCursorModel::besideCompanion(QSizeF size) const
{
    const QPointF c = drawnCursor();
    return centredRect({c.x() + 10 + size.width() / 2, c.y() + 18}, size);
}

QRectF BlueCursorModel::layerBubbleRect() const
{
    return besideCompanion(m_layerBubbleSize);
}

QRectF BlueCursorModel::voiceTurnErrorRect() const
{
    return besideCompanion(m_errorBubbleSize);
}

void BlueCursorModel::setVoiceTurnErrorSize(QSizeF size)
{
    if (size == m_errorBubbleSize)
        return;
    m_errorBubbleSize = size;
    Q_EMIT bubbleSizeChanged();
    // A new size can make the message reach or clear the pointer though neither has moved, so the
    // cover test is repeated here as well as in followTick().
    if (errorCoversPointer() != m_errorCoversPointer) {
        m_errorCoversPointer = !m_errorCoversPointer;
        Q_EMIT layersChanged();
    }
    Q_EMIT drawnChanged();
}

// The margin of 2 pt counts the message as covering the pointer slightly before they touch.
bool BlueCursorModel::errorCoversPointer() const
{
    return voiceTurnErrorRect().adjusted(-2, -2, 2, 2).contains(m_pointer);
}

// The text stays set after the message has faded out, so it is the opacity test that ends its
// display.
bool BlueCursorModel::showsVoiceTurnError() const
{
    return m_isCursorOnThisScreen && m_mode == NavigationMode::FollowingCursor && !m_errorText.isEmpty()
        && m_errorOpacity.value() > 0 && !m_errorCoversPointer;
}

void BlueCursorModel::onVoiceTurnErrorChanged()
{
    const QString text = m_companion ? m_companion->voiceTurnError() : QString();
    // A hold left from an earlier message would otherwise fade the new one out too soon.
    m_scheduler.cancel(m_errorHoldTimer);
    m_errorHoldTimer = 0;
    if (text.isEmpty()) {
        // The next turn has started: the message goes at once.
        m_errorText.clear();
        m_errorOpacity.jumpTo(0);
        onLayersChanged();
        return;
    }
    m_errorText = text;
    m_errorCoversPointer = errorCoversPointer();
    // A view that is not shown keeps the text but starts neither the fade nor the hold.
    if (!m_appeared)
        return onLayersChanged();
    fadeTo(m_errorOpacity, 1);
    // The hold is counted from the start of the fade-in, not from its end.
    m_errorHoldTimer = m_scheduler.after(voiceTurnErrorHoldMs, this, [this] {
        m_errorHoldTimer = 0;
        fadeTo(m_errorOpacity, 0);
    });
}

// Hung by its top left corner, 10 pt right of and 18 pt below the companion, whereas the bubbles
// are centred vertically on that lower line.
QRectF BlueCursorModel::onboardingVideoRect() const
{
    const QPointF c = drawnCursor();
    return centredRect({c.x() + 10 + onboardingVideoSize.width() / 2, c.y() + 18 + onboardingVideoSize.height() / 2},
                       onboardingVideoSize);
}

// Packs what the layers contribute to the shape into one comparable value. The drawn bits decide
// the bounds and the solid bits the region: a prompt at opacity 0.3 gives 4, and at 0.5 it gives 4
// | 8 = 12.
std::uint8_t BlueCursorModel::layerBits() const
{
    std::uint8_t bits = 0;
    if (showsWelcomeBubble() && bubbleOpacity() > 0)
        bits |= bubbleOpacity() >= 0.5 ? kWelcomeDrawn | kWelcomeSolid : kWelcomeDrawn;
    if (showsOnboardingPrompt() && onboardingPromptOpacity() > 0)
        bits |= onboardingPromptOpacity() >= 0.5 ? kPromptDrawn | kPromptSolid : kPromptDrawn;
    // Without a player the frame is empty and transparent: nothing to draw.
    if (onboardingVideoPlayer() && onboardingVideoOpacity() > 0)
        bits |= onboardingVideoOpacity() >= 0.5 ? kVideoDrawn | kVideoSolid : kVideoDrawn;
    if (showsVoiceTurnError())
        bits |= voiceTurnErrorOpacity() >= 0.5 ? kErrorDrawn | kErrorSolid : kErrorDrawn;
    return bits;
}

bool BlueCursorModel::isHeldForFlight() const
{
    // A view that is itself flying or pointing is not held, and without a detected location none
    // is.
    if (m_mode != NavigationMode::FollowingCursor || !m_companion || !m_companion->detectedElementScreenLocation())
        return false;
    // Held only while another view really flies or points; a location no view flies to
    // must not hide the waveform for good.
    for (const BlueCursorModel *view : viewsByCompanion().value(m_companion)) {
        if (view != this && view->m_mode != NavigationMode::FollowingCursor)
            return true;
    }
    return false;
}

// Shown when idle or responding; listening belongs to the waveform and processing to the spinner,
// so at most one of the three is visible. Of these, only the arrowhead depends on
// isPindleCursorEnabled().
double BlueCursorModel::arrowheadOpacity() const
{
    if (!m_companion || !m_companion->isPindleCursorEnabled())
        return 0;
    const CompanionVoiceState state = m_companion->voiceState();
    return state == CompanionVoiceState::Idle || state == CompanionVoiceState::Responding ? m_cursorOpacity : 0;
}

double BlueCursorModel::waveformOpacity() const
{
    return m_companion && m_companion->voiceState() == CompanionVoiceState::Listening && !isHeldForFlight() ? m_cursorOpacity : 0;
}

double BlueCursorModel::spinnerOpacity() const
{
    return m_companion && m_companion->voiceState() == CompanionVoiceState::Processing && !isHeldForFlight() ? m_cursorOpacity : 0;
}

void BlueCursorModel::refreshVisibility()
{
    Q_EMIT visibilityChanged();
    Q_EMIT drawnChanged();
    // The ticker must be reconsidered after any visibility change: it starts when the waveform or
    // spinner appears and stops when neither is shown.
    updateWaveformTicker();
}

QVariantList BlueCursorModel::barHeights() const
{
    QVariantList heights;
    const double level = m_companion ? m_companion->currentAudioPowerLevel() : 0;
    // The lower limit keeps a bar of value 0 at barBaseHeight, so silence shows short bars instead
    // of gaps.
    for (int i = 0; i < barCount; ++i)
        heights.append(std::max(MicWaveform::barValue(i, m_waveTime, barCount, level) * barMaxHeight, barBaseHeight));
    return heights;
}

QVariantList BlueCursorModel::barOpacities() const
{
    QVariantList opacities;
    const double level = m_companion ? m_companion->currentAudioPowerLevel() : 0;
    // Opacity runs from 0.55 at value 0 to 1 at value 1; a value of 0.5 gives 0.775.
    for (int i = 0; i < barCount; ++i)
        opacities.append(0.55 + 0.45 * MicWaveform::barValue(i, m_waveTime, barCount, level));
    return opacities;
}

void BlueCursorModel::updateBars()
{
    const QVariantList heights = barHeights();
    const QVariantList opacities = barOpacities();
    for (int i = 0; i < barCount; ++i)
        static_cast<WaveformBar *>(m_bars.at(i))->set(heights.at(i).toDouble(), opacities.at(i).toDouble());
}

void BlueCursorModel::updateWaveformTicker()
{
    // The waveform (30 redraws a second) and the spinner (one turn in 0.8 s) move only while shown.
    const bool waveform = m_appeared && waveformOpacity() > 0;
    const bool spinner = m_appeared && spinnerOpacity() > 0;
    const double period = spinner ? kFrameMs : 1000.0 / 30.0;
    // A different period means that the waveform and spinner have changed places, so the timer is
    // replaced; with the same period the running timer is left alone.
    if ((waveform || spinner) && (!m_waveformTimer || m_visualPeriod != period)) {
        m_scheduler.cancel(m_waveformTimer);
        m_visualPeriod = period;
        // Ticks once immediately, so the first picture shows current bars or a current angle
        // instead of those left from the last showing.
        waveformTick();
        m_waveformTimer = m_scheduler.every(period, this, [this] { waveformTick(); });
    } else if (!waveform && !spinner && m_waveformTimer) {
        m_scheduler.cancel(m_waveformTimer);
        m_waveformTimer = 0;
    }
}

void BlueCursorModel::waveformTick()
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    m_waveTime = double(nowMs) / 1000.0 - kReferenceDateOffset;
    if (spinnerOpacity() > 0) {
        // Taken from the clock and not summed per tick, so a late tick does not slow the turn: 200
        // ms into an 800 ms round the angle is 90 degrees.
        m_spinnerAngle = double(nowMs % 800) / 800.0 * 360.0;
        Q_EMIT spinnerAngleChanged();
    } else {
        updateBars();
    }
    Q_EMIT drawnChanged();
}

QPainterPath BlueCursorModel::spinnerArcPath() const
{
    // The arc runs along the middle of the line, half a line width inside the edge, so its stroke
    // ends exactly at spinnerDiameter.
    const double d = CompanionSprites::spinnerDiameter - CompanionSprites::spinnerLineWidth;
    const QRectF circle = centredRect(drawnCursor(), {d, d});
    QPainterPath arc;
    // 0.15 to 0.85 of the circle clockwise from 3 o'clock, turned by the spinner's angle.
    arc.arcMoveTo(circle, -(0.15 * 360 + m_spinnerAngle));
    // Qt counts positive angles anticlockwise, hence the minus signs. At a spinner angle of 0 the
    // arc starts at 54 degrees and sweeps 252 to end at 306, clockwise.
    arc.arcTo(circle, -(0.15 * 360 + m_spinnerAngle), -0.70 * 360);
    QPainterPathStroker stroker;
    stroker.setWidth(CompanionSprites::spinnerLineWidth);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(arc);
}

// One timer serves the turn, the bubble and the layer fades. A non-zero id means it is running, so
// repeated calls are harmless.
void BlueCursorModel::ensureAnimating()
{
    if (!m_animationTimer)
        m_animationTimer = m_scheduler.every(kFrameMs, this, [this] { animationTick(); });
}

// Advances each unfinished animation by one fixed frame and stops the timer on the frame in which
// the last of them ends.
void BlueCursorModel::animationTick()
{
    constexpr double dt = kFrameMs / 1000.0;
    bool running = false;
    if (m_rotationElapsed < kRotationSeconds) {
        // Capping the elapsed time makes the last frame land exactly on the target angle.
        m_rotationElapsed = std::min(m_rotationElapsed + dt, kRotationSeconds);
        m_rotation = m_rotationFrom + (m_rotationTo - m_rotationFrom) * FlightModel::smoothstep(m_rotationElapsed / kRotationSeconds);
        Q_EMIT triangleRotationDegreesChanged();
        running |= m_rotationElapsed < kRotationSeconds;
    }
    bool bubble = false;
    if (m_bubbleOpacityElapsed < kBubbleFadeSeconds) {
        m_bubbleOpacityElapsed = std::min(m_bubbleOpacityElapsed + dt, kBubbleFadeSeconds);
        const double p = m_bubbleOpacityElapsed / kBubbleFadeSeconds;
        // Quick at first, then slowing: at half time 1 - 0.5 * 0.5 = 0.75 of the change is done.
        m_bubbleOpacity = m_bubbleOpacityFrom + (m_bubbleOpacityTo - m_bubbleOpacityFrom) * (1 - (1 - p) * (1 - p));
        bubble = true;
        running |= m_bubbleOpacityElapsed < kBubbleFadeSeconds;
    }
    // The second test catches a spring that has settled while the drawn scale still differs from
    // it.
    if (!m_bubbleScaleSpring.isSettled() || m_bubbleScale != m_bubbleScaleSpring.position().x()) {
        m_bubbleScaleSpring.step(dt);
        m_bubbleScale = m_bubbleScaleSpring.position().x();
        bubble = true;
        running |= !m_bubbleScaleSpring.isSettled();
    }
    if (bubble)
        Q_EMIT navigationBubbleChanged();
    bool layers = false;
    for (Fade *fade : {&m_welcomeOpacity, &m_promptOpacity, &m_videoOpacity, &m_errorOpacity}) {
        // The |= operator does not short-circuit, so a change in one fade does not keep the later
        // ones from being stepped.
        layers |= fade->step(dt);
        running |= fade->isRunning();
    }
    if (layers)
        Q_EMIT layersChanged();
    Q_EMIT drawnChanged();
    if (!running) {
        m_scheduler.cancel(m_animationTimer);
        // The zero id lets ensureAnimating() start a new timer for the next change.
        m_animationTimer = 0;
    }
}

void BlueCursorModel::stopFlightTimer()
{
    m_scheduler.cancel(m_flightTimer);
    m_flightTimer = 0;
}

void BlueCursorModel::onLocationChanged()
{
    // Comes before the early returns because a cleared location also matters: it ends the hold on
    // the waveform and spinner.
    refreshVisibility();
    if (!m_companion)
        return;
    const std::optional<QPointF> location = m_companion->detectedElementScreenLocation();
    if (!location)
        return;
    const std::optional<QRectF> display = m_companion->detectedElementDisplayFrame();
    if (!display)
        return;
    // The display's centre chooses the view, not the element's own position, so an element near
    // the border between two screens is still matched to its display.
    if (m_screenFrame.contains(display->center()) || m_screenFrame == *display)
        startNavigatingToElement(*location);
}

void BlueCursorModel::startNavigatingToElement(QPointF screenLocation)
{
    m_navigationStart = viewPoint(readPointer());
    // A new generation retires the pending steps of an earlier navigation, such as a half-typed
    // phrase or a running hold.
    const quint64 generation = ++m_generation;
    m_isReturningToCursor = false;
    setMode(NavigationMode::NavigatingToTarget);
    const QPointF target = FlightModel::target(screenLocation, m_screenFrame);
    // Pointing starts only if this flight is still the current one on arrival.
    animateBezierFlightArc(target, [this, generation] {
        if (m_generation == generation && m_mode == NavigationMode::NavigatingToTarget)
            startPointingAtElement();
    });
}

// The flight starts from the present position, so a new target given in mid-air redirects the
// companion without a jump. onComplete runs once on arrival, and not at all if the flight timer is
// stopped first.
void BlueCursorModel::animateBezierFlightArc(QPointF target, std::function<void()> onComplete)
{
    stopFlightTimer();
    // Ends a turn in progress, since the flight sets the angle itself on each frame.
    m_rotationElapsed = kRotationSeconds;
    // Shared pointers keep one flight and one frame counter even if the callback is copied.
    auto flight = std::make_shared<FlightModel>(m_cursorPosition, target);
    auto frame = std::make_shared<int>(0);
    m_flightTimer = m_scheduler.every(kFrameMs, this, [this, flight, frame, onComplete = std::move(onComplete)] {
        const int k = ++*frame;
        const FlightModel::Frame step = flight->frame(k);
        // The follower is carried along, so following later resumes from here and not from where
        // the flight began.
        m_follow.reset(step.position);
        setCursorPosition(step.position);
        setFlightScale(step.scale);
        // Counting starts at 1: with 60 frames, the 61st call still sets position and scale, then
        // finishes. It leaves the rotation to onComplete. The timer is stopped first, so that a
        // flight started by onComplete would keep its own.
        if (k > flight->frames()) {
            stopFlightTimer();
            onComplete();
            return;
        }
        setRotation(step.rotationDegrees, false);
    });
}

void BlueCursorModel::startPointingAtElement()
{
    // Keeps the flight's generation instead of raising it; a later navigation or disappear() does
    // raise it and so voids the typing, hold and fade set up below.
    const quint64 generation = m_generation;
    setMode(NavigationMode::PointingAtTarget);
    setRotation(-35, true);
    // Drops the size measured for an earlier phrase, which would otherwise shape the new bubble.
    m_bubbleSize = {};
    setBubble(QString(), 1, 0.5, false);
    QString phrase;
    // The companion's own text wins even when it is empty: typing then ends at once and the hold
    // runs with no bubble visible. The stock phrases are used only when it supplies none.
    if (m_companion && m_companion->detectedElementBubbleText()) {
        phrase = *m_companion->detectedElementBubbleText();
    } else if (navigationPointerPhrases.isEmpty()) {
        phrase = QStringLiteral("right here!");
    } else {
        const int count = int(navigationPointerPhrases.size());
        // With three phrases a draw of 2.7 picks index 2. The clamp covers a supplied random
        // source that returns the upper limit itself, which would otherwise give index 3.
        const int index = std::clamp(int(std::floor(m_random(0, count))), 0, count - 1);
        phrase = navigationPointerPhrases.at(index);
    }
    // After the typing come a hold of 3000 ms, a fade of 500 ms and the flight back. Each delayed
    // step checks generation and mode again, because a new element may have taken over in the
    // meantime.
    streamNavigationBubbleCharacter(phrase, 0, [this, generation] {
        m_scheduler.after(kHoldMs, this, [this, generation] {
            if (m_generation != generation || m_mode != NavigationMode::PointingAtTarget)
                return;
            // Passing the spring's own target keeps the scale as it is while the opacity falls.
            setBubble(m_bubbleText, 0, m_bubbleScaleSpring.target().x(), true);
            m_scheduler.after(kFadeMs, this, [this, generation] {
                if (m_generation == generation && m_mode == NavigationMode::PointingAtTarget)
                    startFlyingBackToCursor();
            });
        });
    });
}

// Adds one character per call and schedules the next after 30 to 60 ms, so a phrase of 12
// characters takes 360 to 720 ms. onComplete runs one delay after the last character, or at once
// for an empty phrase.
void BlueCursorModel::streamNavigationBubbleCharacter(const QString &phrase, int characterIndex,
                                                      std::function<void()> onComplete)
{
    if (m_mode != NavigationMode::PointingAtTarget)
        return;
    if (characterIndex >= phrase.size()) {
        onComplete();
        return;
    }
    // A character outside the basic plane is two UTF-16 units and is typed as one.
    const int units = phrase.at(characterIndex).isHighSurrogate() && characterIndex + 1 < phrase.size() ? 2 : 1;
    const bool first = characterIndex == 0;
    // The first character is the animated one, growing the bubble from the scale of 0.5 set by
    // startPointingAtElement() towards 1.
    setBubble(m_bubbleText + phrase.mid(characterIndex, units), m_bubbleOpacityTo, first ? 1.0 : m_bubbleScaleSpring.target().x(), first);
    const quint64 generation = m_generation;
    const double delayMs = m_random(0.03, 0.06) * 1000;
    m_scheduler.after(delayMs, this, [this, generation, phrase, next = characterIndex + units, onComplete = std::move(onComplete)] {
        // A newer navigation leaves this phrase unfinished, and its onComplete is then not called.
        if (m_generation == generation)
            streamNavigationBubbleCharacter(phrase, next, onComplete);
    });
}

void BlueCursorModel::startFlyingBackToCursor()
{
    const QPoint pointer = readPointer();
    // The landing point is fixed at take-off and does not chase the pointer; followTick() measures
    // later movement from here to decide whether to cancel.
    m_navigationStart = viewPoint(pointer);
    const quint64 generation = ++m_generation;
    m_isReturningToCursor = true;
    setMode(NavigationMode::NavigatingToTarget);
    animateBezierFlightArc(m_navigationStart + followOffset, [this, generation] {
        // The generation is enough here, because a cancelled return also passes through
        // finishNavigationAndResumeFollowing(), which raises it.
        if (m_generation == generation)
            finishNavigationAndResumeFollowing();
    });
}

// Common end of a completed and a cancelled return. It restores the following angle, the normal
// scale and an empty bubble.
void BlueCursorModel::finishNavigationAndResumeFollowing()
{
    stopFlightTimer();
    ++m_generation;
    m_isReturningToCursor = false;
    setMode(NavigationMode::FollowingCursor);
    setRotation(-35, true);
    setFlightScale(1);
    setBubble(QString(), 0, 1, false);
    // Following restarts from the place where the flight ended, so the companion glides to the
    // pointer from there.
    m_follow.reset(m_cursorPosition);
    // A resting pointer may cause no tick of its own, so one is requested to get the following
    // started.
    if (m_tracker)
        m_tracker->wake();
    // Comes last, so that any location change it announces finds this view already following.
    if (m_companion)
        m_companion->clearDetectedElementLocation();
}

void BlueCursorModel::cancelNavigationAndResumeFollowing()
{
    stopFlightTimer();
    setBubble(QString(), 0, 1, false);
    setFlightScale(1);
    finishNavigationAndResumeFollowing();
}

// The calls take effect in reverse order: the triangle, built around the origin, is scaled, then
// turned about its own centre and finally moved to the cursor.
QPainterPath BlueCursorModel::arrowheadPath() const
{
    QTransform t;
    t.translate(drawnCursor().x(), drawnCursor().y());
    t.rotate(m_rotation);
    t.scale(m_flightScale, m_flightScale);
    return t.map(CompanionSprites::trianglePath(centredRect({}, CompanionSprites::arrowheadSize)));
}

QRectF BlueCursorModel::bubbleRect() const
{
    // Hung 10 pt right of the companion and 18 pt below it, scaled about its own centre.
    const QPointF centre(drawnCursor().x() + 10 + m_bubbleSize.width() / 2, drawnCursor().y() + 18);
    // A scale below zero would turn the rectangle inside out, so it is cut off at 0. At scale 0.5
    // a bubble of 80 x 24 becomes 40 x 12 around the same centre.
    return centredRect(centre, m_bubbleSize * std::max(m_bubbleScale, 0.0));
}

// Gathers what shapes the bounds and region apart from the position. A new input to either must be
// added here, or the cached shape goes stale. Bar heights, spinner angle and bubble sizes of
// hidden parts are replaced by defaults, so their changes force no recalculation.
BlueCursorModel::ShapeKey BlueCursorModel::shapeKey() const
{
    const bool waveform = waveformOpacity() > 0;
    const bool spinner = spinnerOpacity() > 0;
    const bool bubble = showsNavigationBubble();
    return {m_rotation,
            m_flightScale,
            arrowheadOpacity() > 0,
            waveform,
            spinner,
            bubble,
            m_softEdges,
            waveform ? barHeights() : QVariantList(),
            spinner ? m_spinnerAngle : 0.0,
            bubble ? m_bubbleSize : QSizeF(),
            bubble ? m_bubbleScale : 0.0,
            bubble && m_bubbleOpacity >= 0.5,
            layerBits() & (kWelcomeDrawn | kPromptDrawn) ? m_layerBubbleSize : QSizeF(),
            layerBits() & kErrorDrawn ? m_errorBubbleSize : QSizeF(),
            layerBits()};
}

void BlueCursorModel::ensureShape() const
{
    ShapeKey key = shapeKey();
    if (m_shapeKey == key)
        return;
    // Kept with the shape as the origin from which both getters shift it.
    m_shapeCursor = drawnCursor();
    m_shapeBounds = computeDrawnBounds();
    m_shapeRegion = computeDrawnRegion();
    m_shapeKey = std::move(key);
}

QRectF BlueCursorModel::drawnBounds() const
{
    // A companion that only moved draws the same shape elsewhere: the shape is worked out again
    // only when something else changed.
    ensureShape();
    return m_shapeBounds.translated(drawnCursor() - m_shapeCursor);
}

// A shape worked out at cursor (100, 100) and now drawn at (104, 98) is moved by (4, -2).
QRegion BlueCursorModel::drawnRegion() const
{
    ensureShape();
    return m_shapeRegion.translated((drawnCursor() - m_shapeCursor).toPoint());
}

// Unites the rectangles of the parts being drawn, each widened by its shadow or glow when edges
// are soft. Since drawnWindow() is cut from this, too small a reach would clip the glow. Faint
// layers count here, unlike in the region.
QRectF BlueCursorModel::computeDrawnBounds() const
{
    QRectF bounds;
    const QPointF c = drawnCursor();
    if (arrowheadOpacity() > 0) {
        const QRectF shape = arrowheadPath().boundingRect();
        // The outline's width reaches a point beyond the path.
        const double reach = m_softEdges ? kArrowShadowReach : 2;
        bounds |= shape.adjusted(-reach, -reach, reach, reach);
    }
    if (waveformOpacity() > 0) {
        const QRectF row = centredRect(c, {barCount * barWidth + (barCount - 1) * barGap, barMaxHeight});
        bounds |= m_softEdges ? row.adjusted(-kWaveShadowReach, -kWaveShadowReach, kWaveShadowReach, kWaveShadowReach) : row;
    }
    if (spinnerOpacity() > 0) {
        const QRectF ring = centredRect(c, {CompanionSprites::spinnerDiameter + 2, CompanionSprites::spinnerDiameter + 2});
        bounds |= m_softEdges ? ring.adjusted(-kSpinnerGlowReach, -kSpinnerGlowReach, kSpinnerGlowReach, kSpinnerGlowReach) : ring;
    }
    if (showsNavigationBubble()) {
        const QRectF bubble = bubbleRect();
        bounds |= m_softEdges ? bubble.adjusted(-kBubbleGlowReach, -kBubbleGlowReach, kBubbleGlowReach, kBubbleGlowReach) : bubble;
    }
    const std::uint8_t layers = layerBits();
    if (layers & (kWelcomeDrawn | kPromptDrawn)) {
        const QRectF bubble = layerBubbleRect();
        bounds |= m_softEdges ? bubble.adjusted(-kBubbleGlowReach, -kBubbleGlowReach, kBubbleGlowReach, kBubbleGlowReach) : bubble;
    }
    if (layers & kErrorDrawn) {
        const QRectF bubble = voiceTurnErrorRect();
        bounds |= m_softEdges ? bubble.adjusted(-kBubbleGlowReach, -kBubbleGlowReach, kBubbleGlowReach, kBubbleGlowReach) : bubble;
    }
    if (layers & kVideoDrawn) {
        const QRectF frame = onboardingVideoRect();
        // The shadow hangs lower than the frame, so the bottom edge gets 24 + 6 = 30 pt and the
        // other sides 24.
        bounds |= m_softEdges ? frame.adjusted(-kVideoShadowReach, -kVideoShadowReach, kVideoShadowReach,
                                               kVideoShadowReach + kVideoShadowOffset)
                              : frame;
    }
    return bounds;
}

// Follows the actual outlines and leaves out shadows and glows. The bubbles and the video count
// from half opacity on; the arrowhead, waveform and spinner count at any opacity above zero.
QRegion BlueCursorModel::computeDrawnRegion() const
{
    QRegion region;
    const QPointF c = drawnCursor();
    if (arrowheadOpacity() > 0) {
        region |= regionOf(arrowheadPath());
    }
    if (waveformOpacity() > 0) {
        const QVariantList heights = barHeights();
        const double rowWidth = barCount * barWidth + (barCount - 1) * barGap;
        for (int i = 0; i < barCount; ++i) {
            const double h = heights.at(i).toDouble();
            const QRectF bar(c.x() - rowWidth / 2 + i * (barWidth + barGap), c.y() - h / 2, barWidth, h);
            // Grows outwards to whole points, so a bar that covers part of a point keeps its edge.
            region |= bar.toAlignedRect();
        }
    }
    if (spinnerOpacity() > 0) {
        const double outer = CompanionSprites::spinnerDiameter;
        const double inner = outer - 2 * CompanionSprites::spinnerLineWidth;
        Q_UNUSED(inner);
        region |= regionOf(spinnerArcPath());
    }
    // A bubble fading below half opacity is gone where nothing blends it.
    if (showsNavigationBubble() && m_bubbleOpacity >= 0.5) {
        QPainterPath path;
        // The corner radius shrinks with the bubble: 6 at full scale, 3 at scale 0.5.
        path.addRoundedRect(bubbleRect(), 6 * m_bubbleScale, 6 * m_bubbleScale);
        region |= regionOf(path);
    }
    const std::uint8_t layers = layerBits();
    // The welcome and the prompt share one rectangle, so a single shape serves either or both.
    if (layers & (kWelcomeSolid | kPromptSolid)) {
        QPainterPath path;
        path.addRoundedRect(layerBubbleRect(), bubbleCornerRadius, bubbleCornerRadius);
        region |= regionOf(path);
    }
    if (layers & kErrorSolid) {
        QPainterPath path;
        path.addRoundedRect(voiceTurnErrorRect(), bubbleCornerRadius, bubbleCornerRadius);
        region |= regionOf(path);
    }
    if (layers & kVideoSolid) {
        QPainterPath path;
        path.addRoundedRect(onboardingVideoRect(), onboardingVideoCornerRadius, onboardingVideoCornerRadius);
        region |= regionOf(path);
    }
    return region;
}
