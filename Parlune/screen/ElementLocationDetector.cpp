/*
 * Finds where on a screenshot the element behind a question lies, by asking a vision model, and
 * answers in display-local points. detectElementLocation() runs the path: pick a fixed resolution
 * by aspect ratio, scale the picture to it on a worker thread, post it, read the click from the
 * reply and map it back to the display. Scaling, the declared tool size and the mapping must all
 * use the same resolution, or the point lands elsewhere. A step that fails ends the path with
 * nullopt.
 */
#include "screen/ElementLocationDetector.h"

#include "BuildConfig.h"
#include "platform/Graphemes.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {
struct Resolution {
    int width;
    int height;
    double aspect;
};
constexpr Resolution kResolutions[] = {
    {1024, 768, 1024.0 / 768.0},
    {1280, 800, 1.6},
    {1366, 768, 1366.0 / 768.0},
};

const QString kDetect = QStringLiteral("🎯 ElementLocationDetector: ");
const QString kWarn = QStringLiteral("⚠️ ElementLocationDetector: ");

// Drops the fraction instead of rounding, so 812.9 prints as 812. Only log lines use it; the
// returned points keep their fractions.
QString whole(double value)
{
    return QString::number(qint64(value));
}

// Runs on a worker thread, so it uses nothing but its arguments. Empty bytes stand for undecodable
// input and for a failed write alike, and the caller tests for that alone.
QByteArray resizeScreenshot(const QByteArray &original, QSize target)
{
    const QImage image = QImage::fromData(original);
    if (image.isNull())
        return {};
    // The picture is stretched to fill the target exactly, because mapToDisplay() later scales
    // each axis by its own factor. Bars or a kept aspect ratio would shift the mapped point.
    const QImage scaled =
        image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (scaled.isNull() || !writer.write(scaled))
        return {};
    return bytes;
}

// The key goes out only encrypted; plain http is for a server on this machine (tests).
bool maySendKeyTo(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}
} // namespace

// The network manager is a child of this object, and its replies are deleted with it. That is why
// callComputerUseAPI() tests its reply pointer after waiting.
ElementLocationDetector::ElementLocationDetector(QString apiKey, QString model, QUrl apiUrl, QObject *parent)
    : QObject(parent)
    , m_apiKey(std::move(apiKey))
    , m_model(std::move(model))
    , m_apiUrl(apiUrl.isEmpty() ? QUrl(QString::fromUtf8(BuildConfig::anthropicMessagesUrl)) : std::move(apiUrl))
    , m_network(new QNetworkAccessManager(this))
{
    // No cache: screenshots must not linger on disk. Cookies are refused per request.
    m_network->setCache(nullptr);
}

void ElementLocationDetector::print(const QString &line) const
{
    // A sink set in m_print gets the line without a newline and replaces stdout altogether.
    if (m_print) {
        m_print(line);
        return;
    }
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QSize ElementLocationDetector::chooseResolution(int displayWidth, int displayHeight)
{
    // A height of zero or less counts as 1, which keeps the division defined.
    const double aspect = double(displayWidth) / double(std::max(displayHeight, 1));
    const Resolution *best = &kResolutions[0];
    double bestDistance = std::abs(best->aspect - aspect);
    // The nearest aspect ratio wins. A 1920x1080 display has 1.778, about 0.001 from 1366x768 and
    // 0.178 from 1280x800, so it gets 1366x768. On a tie the earlier entry stays, since only a
    // strictly smaller distance replaces it.
    for (const Resolution &candidate : kResolutions) {
        const double distance = std::abs(candidate.aspect - aspect);
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return {best->width, best->height};
}

// Undoes the stretch of resizeScreenshot(), each axis on its own. With a 1366x768 image of a
// 1920x1080 display, a click at (683, 192) becomes (960, 270). Both sides of `image` must be
// non-zero, as they are divisors.
QPointF ElementLocationDetector::mapToDisplay(QPointF click, QSize image, QSizeF display)
{
    const double x = std::clamp(click.x(), 0.0, double(image.width()));
    const double y = std::clamp(click.y(), 0.0, double(image.height()));
    return {x / image.width() * display.width(), y / image.height() * display.height()};
}

QString ElementLocationDetector::detectImageMediaType(const QByteArray &bytes)
{
    // Anything without these four leading bytes counts as JPEG, empty data included.
    if (bytes.size() >= 4 && bytes.startsWith(QByteArray::fromHex("89504E47")))
        return QStringLiteral("image/png");
    return QStringLiteral("image/jpeg");
}

// `parsed` tells two kinds of nullopt apart: false means the body does not have the expected
// shape, true that it was readable but held no usable click.
std::optional<QPointF> ElementLocationDetector::parseCoordinateFromResponse(const QByteArray &body, bool *parsed)
{
    if (parsed)
        *parsed = false;
    // The last argument turns parse exceptions off, so malformed JSON yields a discarded value
    // that the next check catches.
    const nlohmann::json root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("content") || !root["content"].is_array())
        return std::nullopt;
    const nlohmann::json &content = root["content"];
    // One entry that is not an object rejects the whole reply while `parsed` is still false, so
    // the second loop meets objects only.
    for (const nlohmann::json &block : content) {
        if (!block.is_object())
            return std::nullopt;
    }
    if (parsed)
        *parsed = true;
    // The first block with a usable coordinate wins. A block that lacks one is passed over without
    // ending the search, so a text block followed by a tool_use block with the coordinate [683,
    // 192] gives (683, 192).
    for (const nlohmann::json &block : content) {
        const auto type = block.find("type");
        if (type == block.end() || *type != "tool_use")
            continue;
        const auto input = block.find("input");
        if (input == block.end() || !input->is_object())
            continue;
        const auto coordinate = input->find("coordinate");
        if (coordinate == input->end() || !coordinate->is_array() || coordinate->size() != 2)
            continue;
        const nlohmann::json &first = (*coordinate)[0];
        const nlohmann::json &second = (*coordinate)[1];
        if (!first.is_number() || !second.is_number())
            continue;
        const double x = first.get<double>();
        const double y = second.get<double>();
        // A number too large for a double comes back infinite and would poison the mapping.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        return QPointF(x, y);
    }
    return std::nullopt;
}

// `declared` must be the size the JPEG was scaled to, because the model answers in pixels of that
// size.
QByteArray ElementLocationDetector::requestBody(const QString &model, const QByteArray &jpeg, const QString &question,
                                                QSize declared)
{
    const QString instruction = QStringLiteral("The user asked this question while looking at their screen: ")
        + QLatin1Char('"') + question + QLatin1Char('"') + QStringLiteral("\n\n")
        + QStringLiteral("Look at the screenshot. If there is a specific UI element (button, link, menu item, text "
                         "field, icon, etc.) that the user should interact with or is asking about, click on that "
                         "element.")
        + QStringLiteral("\n\n") + QStringLiteral("If the question is purely conceptual (e.g., ")
        + QStringLiteral("\"what does HTML mean?\"")
        + QStringLiteral(") and there's no specific element to point to, just respond with text saying ")
        + QStringLiteral("\"no specific element\"") + QStringLiteral(".");
    // The JSON library turns a braced list of string-keyed pairs into an object, so the lists are
    // spelled out with json::array() to stay arrays even with a single element.
    const nlohmann::json body = {
        {"model", model.toStdString()},
        {"max_tokens", 256},
        {"tools",
         nlohmann::json::array({{{"type", "computer_20251124"},
                                 {"name", "computer"},
                                 {"display_width_px", declared.width()},
                                 {"display_height_px", declared.height()}}})},
        {"messages",
         nlohmann::json::array({{{"role", "user"},
                                 {"content",
                                  nlohmann::json::array(
                                      {{{"type", "image"},
                                        {"source",
                                         {{"type", "base64"},
                                          {"media_type", detectImageMediaType(jpeg).toStdString()},
                                          {"data", jpeg.toBase64().toStdString()}}}},
                                       {{"type", "text"}, {"text", instruction.toStdString()}}})}}})},
    };
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<std::optional<QPointF>> ElementLocationDetector::detectElementLocation(QByteArray screenshotData,
                                                                                   QString userQuestion,
                                                                                   int displayWidthInPoints,
                                                                                   int displayHeightInPoints)
{
    const double W = displayWidthInPoints;
    const double H = displayHeightInPoints;
    const double aspect = W / std::max(H, 1.0);
    const QSize resolution = chooseResolution(displayWidthInPoints, displayHeightInPoints);
    print(kDetect + QStringLiteral("display is ") + whole(W) + QLatin1Char('x') + whole(H) + QStringLiteral(" (ratio ")
          + QString::number(aspect, 'f', 3) + QStringLiteral("), ") + QStringLiteral("using Computer Use resolution ")
          + QString::number(resolution.width()) + QLatin1Char('x') + QString::number(resolution.height()));

    // This object may be destroyed while the coroutine is suspended, so `self` is tested after
    // each co_await before a member is used. The by-value parameters live in the coroutine frame
    // and stay valid.
    QPointer<ElementLocationDetector> self(this);
    // Decoding, smooth scaling and encoding are slow for a full screenshot, so they run on the
    // thread pool and leave the calling thread free.
    QFuture<QByteArray> resizing = QtConcurrent::run(resizeScreenshot, screenshotData, resolution);
    const QByteArray resized = co_await resizing;
    if (!self)
        co_return std::nullopt;
    if (resized.isEmpty()) {
        print(kWarn + QStringLiteral("failed to resize screenshot"));
        co_return std::nullopt;
    }

    const std::optional<QPointF> raw = co_await callComputerUseAPI(resized, userQuestion, resolution);
    if (!self || !raw)
        co_return std::nullopt;

    // mapToDisplay() clamps too; doing it here makes the log show the values that are mapped. At
    // 1366x768 a raw (1400, 300) is logged and mapped as (1366, 300).
    const QPointF clamped(std::clamp(raw->x(), 0.0, double(resolution.width())),
                          std::clamp(raw->y(), 0.0, double(resolution.height())));
    const QPointF mapped = mapToDisplay(clamped, resolution, QSizeF(W, H));
    print(kDetect + QStringLiteral("mapped (") + whole(clamped.x()) + QStringLiteral(", ") + whole(clamped.y())
          + QStringLiteral(") in ") + QString::number(resolution.width()) + QLatin1Char('x')
          + QString::number(resolution.height()) + QStringLiteral(" → (") + whole(mapped.x()) + QStringLiteral(", ")
          + whole(mapped.y()) + QStringLiteral(") in ") + whole(W) + QLatin1Char('x') + whole(H)
          + QStringLiteral(" display-local AppKit coords"));
    co_return mapped;
}

QCoro::Task<std::optional<QPointF>> ElementLocationDetector::callComputerUseAPI(QByteArray resizedScreenshotData,
                                                                                QString userQuestion, QSize declared)
{
    // This comes before the request is built, so a refused URL never has the key put in a header
    // for it.
    if (!maySendKeyTo(m_apiUrl)) {
        print(kWarn + QStringLiteral("request failed: ")
              + QStringLiteral("refusing to send the API key over an unencrypted connection to ") + m_apiUrl.host());
        co_return std::nullopt;
    }

    const QByteArray body = requestBody(m_model, resizedScreenshotData, userQuestion, declared);
    QNetworkRequest request(m_apiUrl);
    request.setRawHeader("x-api-key", m_apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("anthropic-beta", "computer-use-2025-11-24");
    // This limit concerns a transfer that stalls, and progress restarts it. The single-shot timer
    // below bounds the whole exchange, which a slow trickle of bytes could otherwise stretch on.
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    print(kDetect + QStringLiteral("sending ") + QString::number(double(body.size()) / 1048576.0, 'f', 1)
          + QStringLiteral("MB request ") + QStringLiteral("(declared ") + QString::number(declared.width())
          + QLatin1Char('x') + QString::number(declared.height()) + QLatin1Char(')'));

    QPointer<QNetworkReply> reply = m_network->post(request, body);
    // The reply is the timer's context object, so the callback is dropped once the reply is gone.
    // Aborting makes the reply finish, which resumes the wait below.
    QTimer::singleShot(kOverallTimeoutMs, reply.data(), [reply] {
        if (reply && reply->isRunning())
            reply->abort();
    });
    // -1 sets no limit on the wait itself; the two timeouts above end it.
    co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));
    // A null reply can mean that this object was destroyed during the wait, so the coroutine
    // leaves without printing or touching a member.
    if (!reply)
        co_return std::nullopt;
    // Deletion waits for the event loop, so the reply can still be read below as long as no
    // co_await comes in between.
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports an HTTP status such as 401 as an error too. Only an error without a status is
    // handled here; a 401 goes on to the status check, where the server's own message is printed.
    if (reply->error() != QNetworkReply::NoError && !statusAttribute.isValid()) {
        print(kWarn + QStringLiteral("request failed: ") + reply->errorString());
        co_return std::nullopt;
    }
    // A missing status becomes -1, which falls outside 200 to 299 and so takes the error branch.
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
    const QByteArray data = reply->readAll();
    if (status < 200 || status > 299) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(data);
        // A body that is not valid UTF-8 is shown as "unknown", and a long one is cut to keep the
        // log line short.
        const QString shown = decoder.hasError() ? QStringLiteral("unknown") : Graphemes::left(text, 200);
        print(kWarn + QStringLiteral("API error ") + QString::number(status) + QStringLiteral(": ") + shown);
        co_return std::nullopt;
    }

    bool parsed = false;
    const std::optional<QPointF> coordinate = parseCoordinateFromResponse(data, &parsed);
    // This test must precede the one for an empty coordinate: an unreadable reply leaves the
    // coordinate empty as well and would be logged as a conceptual question.
    if (!parsed) {
        print(kWarn + QStringLiteral("could not parse response JSON"));
        co_return std::nullopt;
    }
    if (!coordinate) {
        print(kDetect + QStringLiteral("no specific element detected (conceptual question)"));
        co_return std::nullopt;
    }
    print(kDetect + QStringLiteral("raw coordinate (") + whole(coordinate->x()) + QStringLiteral(", ")
          + whole(coordinate->y()) + QLatin1Char(')'));
    // The point is still in pixels of the declared image and may lie outside it;
    // detectElementLocation() clamps and maps it.
    co_return coordinate;
}
