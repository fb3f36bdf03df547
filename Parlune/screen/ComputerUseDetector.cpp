/*
 * Looks up the API key, hands the screenshot and question to a locator made for this one call, and
 * turns its optional point into a Hit or a DetectionError. A missing key is reported before any
 * request is built. Every empty result after that, be it a network failure, an unreadable reply or
 * a conceptual question, ends as NoToolUse.
 */
#include "screen/ComputerUseDetector.h"

#include "app/cloud/ClaudeClient.h"
#include "screen/ElementLocationDetector.h"

#include <QPointer>

ComputerUseDetector::DetectionError::DetectionError(Kind kind)
    : std::runtime_error("element detection failed")
    , m_kind(kind)
{
}

QString ComputerUseDetector::DetectionError::description() const
{
    switch (m_kind) {
    case Kind::NoKey:
        return QStringLiteral("Anthropic API key not configured");
    case Kind::NoToolUse:
        return QStringLiteral("no specific element returned");
    }
    return {};
}

ComputerUseDetector::ComputerUseDetector(QUrl apiUrl, QObject *parent)
    : QObject(parent)
    , m_apiUrl(std::move(apiUrl))
{
}

QCoro::Task<ComputerUseDetector::Hit> ComputerUseDetector::detect(QByteArray screenshotJpeg, QString userQuestion,
                                                                  int displayWidthPoints, int displayHeightPoints)
{
    const std::optional<QString> key = ClaudeClient::devApiKey(QStringLiteral("ANTHROPIC_API_KEY"));
    if (!key)
        throw DetectionError(DetectionError::Kind::NoKey);
    // The coroutine frame owns the locator, so it lives through the await below.
    auto detector = std::make_unique<ElementLocationDetector>(*key, model, m_apiUrl);
    const std::optional<QPointF> point = co_await detector->detectElementLocation(
        std::move(screenshotJpeg), std::move(userQuestion), displayWidthPoints, displayHeightPoints);
    if (!point)
        throw DetectionError(DetectionError::Kind::NoToolUse);
    co_return Hit{*point, QSize(displayWidthPoints, displayHeightPoints)};
}
