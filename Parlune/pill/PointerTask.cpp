/*
 * Runs one element detection as a coroutine and publishes its outcome through m_hit, m_finished
 * and the settled signal. start() launches the work and returns the shared task; run() awaits the
 * detector, bounds the point, updates the companion if it still exists, then settles. result()
 * either returns the stored outcome or waits for that signal.
 */
#include "pill/PointerTask.h"

#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "platform/Log.h"

#include <QCoro/QCoroSignal>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcPointerTask, "PillModel")

std::shared_ptr<PointerTask> PointerTask::start(Detect detect, CapturedFrame frame, QString userText,
                                                QPointer<OverlayWindowController> overlay)
{
    std::shared_ptr<PointerTask> task(new PointerTask);
    // The coroutine holds its own reference: the task outlives the turn that started it.
    run(task, std::move(detect), std::move(frame), std::move(userText), std::move(overlay));
    return task;
}

QPointF PointerTask::globalLocation(const QRectF &displayFrame, QPointF displayLocal)
{
    return displayFrame.topLeft() + displayLocal;
}

QCoro::Task<void> PointerTask::run(std::shared_ptr<PointerTask> self, Detect detect, CapturedFrame frame, QString userText,
                                   QPointer<OverlayWindowController> overlay)
{
    const int width = static_cast<int>(frame.displayPointsSize.width());
    const int height = static_cast<int>(frame.displayPointsSize.height());
    std::optional<Hit> hit;
    try {
        Hit found = co_await detect(frame.jpegData, userText, width, height);
        const QPointF p = found.displayLocal;
        // The point comes from a model: nothing outside the display reaches the companion.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            throw ComputerUseDetector::DetectionError(ComputerUseDetector::DetectionError::Kind::NoToolUse);
        // On a display 1440 points wide, an x of 1500 becomes 1440 and -5 becomes 0.
        found.displayLocal = QPointF(std::clamp(p.x(), 0.0, double(width)), std::clamp(p.y(), 0.0, double(height)));
        found.pickedResolution = QSize(width, height);
        hit = found;
    } catch (const ComputerUseDetector::DetectionError &error) {
        Log::line(lcPointerTask(), QStringLiteral("Brenvoll PillModel: pointer detect failed — ") + error.description());
    } catch (const std::exception &error) {
        Log::line(lcPointerTask(), QStringLiteral("Brenvoll PillModel: pointer detect failed — ") + QString::fromUtf8(error.what()));
    }
    // The overlay may have been destroyed during the await; the QPointer is then null. The hit is
    // still stored for callers of result().
    if (hit && overlay && overlay->pindleCompanion) {
        CompanionManager *companion = overlay->pindleCompanion;
        companion->setDetectedElementBubbleText(std::nullopt);
        companion->setDetectedElementDisplayFrame(frame.displayFrame);
        companion->setDetectedElementScreenLocation(globalLocation(frame.displayFrame, hit->displayLocal));
    }
    // Both fields are set before the signal, because a waiter reads them once it is woken.
    self->m_hit = hit;
    self->m_finished = true;
    Q_EMIT self->settled();
}

QCoro::Task<std::optional<PointerTask::Hit>> PointerTask::result(CancellationToken cancel)
{
    if (!m_finished && !cancel.isCancelled()) {
        const int handler = cancel.onCancel([this] { Q_EMIT settled(); });
        co_await qCoro(this, &PointerTask::settled);
        cancel.removeHandler(handler);
    }
    // Cancellation wakes the wait with the same signal, so m_finished, not the wake-up, tells
    // whether there is an outcome.
    if (!m_finished)
        co_return std::nullopt;
    co_return m_hit;
}
