#include "journeys/ModelPicture.h"

#include <cstdlib>

namespace ModelPicture {

QByteArray sent(const FakeProxy::Request &request)
{
    const nlohmann::json body = request.json();
    if (!body.is_object() || !body.contains("messages") || body["messages"].empty())
        return {};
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

testing::AssertionResult showsTheProgram(const FakeProxy::Request &request, QColor colour, AppJourney::Desktop desktop,
                                         QImage *picture)
{
    const QByteArray jpeg = sent(request);
    if (jpeg.isEmpty())
        return testing::AssertionFailure() << "no picture in the request";
    const QImage image = QImage::fromData(jpeg, "JPEG");
    if (picture)
        *picture = image;
    if (image.isNull())
        return testing::AssertionFailure() << jpeg.size() << " bytes that are no JPEG";
    if (image.size() != QSize(1280, 800))
        return testing::AssertionFailure() << "a picture of " << image.width() << " × " << image.height();
    const double least = desktop == AppJourney::Desktop::KWin ? 0.01 : 0.5;
    const double share = shareOf(image, colour);
    if (share <= least)
        return testing::AssertionFailure() << "the program fills " << share << " of the picture, not more than " << least;
    return testing::AssertionSuccess();
}

} // namespace ModelPicture
