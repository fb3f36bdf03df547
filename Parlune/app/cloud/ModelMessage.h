#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One earlier turn of a conversation as the streaming model clients take it.
struct ModelMessage {
    QString role; // "user" or "assistant", sent as is
    QString content;
    std::optional<QByteArray> imageJpeg; // sent only by clients that take images
    std::optional<QString> imageLabel;
};
