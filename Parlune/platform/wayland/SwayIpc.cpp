#include "platform/wayland/SwayIpc.h"

#include <nlohmann/json.hpp>

namespace SwayIpc {

QByteArray message(quint32 type, const QByteArray &payload)
{
    QByteArray bytes(magic, magicSize);
    const quint32 header[2] = {quint32(payload.size()), type};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header);
    return bytes + payload;
}

bool allSucceeded(const QByteArray &answer)
{
    const nlohmann::json parts = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (!parts.is_array() || parts.empty())
        return false;
    for (const nlohmann::json &part : parts) {
        if (!part.is_object() || !part.value("success", false))
            return false;
    }
    return true;
}

} // namespace SwayIpc
