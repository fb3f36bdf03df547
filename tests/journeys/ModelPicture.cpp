/*
 * Checks that a program drawn in a known colour can be seen, either in the picture a chat request
 * carries or on the journey's own screen. Both checks measure the share of sampled pixels near
 * that colour and need it to exceed the same per-desktop minimum. Waiting for the screen first
 * keeps a slow first paint from looking like a wrong picture in the request.
 */
#include "journeys/ModelPicture.h"

#include "support/EventLoop.h"

#include <cstdlib>

namespace ModelPicture {

QByteArray sent(const FakeProxy::Request &request)
{
    const nlohmann::json body = request.json();
    if (!body.is_object() || !body.contains("messages") || body["messages"].empty())
        return {};
    // Only the last message counts, and plain string content means no picture.
    const nlohmann::json &content = body["messages"].back()["content"];
    if (!content.is_array())
        return {};
    for (const nlohmann::json &block : content) {
        if (block.value("type", std::string()) == "image" && block.contains("source"))
            return QByteArray::fromBase64(QByteArray::fromStdString(block["source"].value("data", std::string())));
    }
    return {};
}

double shareOf(const QImage &image, QColor colour)
{
    // Samples every fourth pixel both ways, so 1280 × 800 gives 320 × 200 = 64000 samples. The
    // tolerance of 12 per channel absorbs small shifts from JPEG compression. A null image has no
    // samples and yields 0.
    qint64 hits = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4, ++all) {
            const QColor c = image.pixelColor(x, y);
            hits += std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12
                && std::abs(c.blue() - colour.blue()) <= 12;
        }
    }
    return all ? double(hits) / double(all) : 0;
}

namespace {
// How much of a 1280 × 800 picture the program fills at least: tiled over the output on sway, a
// small window on KWin.
double leastShare(AppJourney::Desktop desktop)
{
    return desktop == AppJourney::Desktop::KWin ? 0.01 : 0.5;
}
} // namespace

testing::AssertionResult showsTheProgram(const FakeProxy::Request &request, QColor colour, AppJourney::Desktop desktop,
                                         QImage *picture)
{
    const QByteArray jpeg = sent(request);
    if (jpeg.isEmpty())
        return testing::AssertionFailure() << "no picture in the request";
    const QImage image = QImage::fromData(jpeg, "JPEG");
    // Handed over before the checks below, so a caller can still look at a picture that fails
    // them.
    if (picture)
        *picture = image;
    if (image.isNull())
        return testing::AssertionFailure() << jpeg.size() << " bytes that are no JPEG";
    if (image.size() != QSize(1280, 800))
        return testing::AssertionFailure() << "a picture of " << image.width() << " × " << image.height();
    const double least = leastShare(desktop);
    const double share = shareOf(image, colour);
    if (share <= least)
        return testing::AssertionFailure() << "the program fills " << share << " of the picture, not more than " << least;
    return testing::AssertionSuccess();
}

testing::AssertionResult waitForTheProgram(AppJourney &journey, QColor colour, AppJourney::Desktop desktop, int timeoutMs)
{
    // Outlives the polling lambda so that a timeout can report the last share measured.
    double share = 0;
    if (EventLoop::runUntil(
            [&] {
                share = shareOf(journey.screenshot(), colour);
                return share > leastShare(desktop);
            },
            timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the desktop never showed the program drawn: it fills " << share << " of the screen, not more than "
                                       << leastShare(desktop);
}

} // namespace ModelPicture
