#pragma once

#include "platform/CancellationToken.h"
#include "screen/CapturedFrame.h"
#include "screen/ComputerUseDetector.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class OverlayWindowController;

// The element location of one pill turn. It starts at once, beside the reply, and runs to its
// end even when the turn is cancelled or gone, so a late hit still moves the companion; every
// caller shares its one result.
class PointerTask : public QObject
{
    Q_OBJECT

public:
    using Hit = ComputerUseDetector::Hit;
    // The detection itself; throws ComputerUseDetector::DetectionError.
    using Detect = std::function<QCoro::Task<Hit>(QByteArray jpeg, QString question, int widthPoints, int heightPoints)>;

    static std::shared_ptr<PointerTask> start(Detect detect, CapturedFrame frame, QString userText,
                                              QPointer<OverlayWindowController> overlay);

    bool isFinished() const { return m_finished; }
    // The located point, clamped onto the captured display; nothing when none was found.
    std::optional<Hit> hit() const { return m_hit; }
    // Waits for the result; gives nothing at once when `cancel` fires first.
    QCoro::Task<std::optional<Hit>> result(CancellationToken cancel);

    // Where a display-local point of the captured display lies on the virtual desktop.
    static QPointF globalLocation(const QRectF &displayFrame, QPointF displayLocal);

Q_SIGNALS:
    void settled();

private:
    PointerTask() = default;
    static QCoro::Task<void> run(std::shared_ptr<PointerTask> self, Detect detect, CapturedFrame frame, QString userText,
                                 QPointer<OverlayWindowController> overlay);

    bool m_finished = false;
    std::optional<Hit> m_hit;
};
