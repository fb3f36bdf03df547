#pragma once

#include "app/cloud/RequestScope.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// Where the proxy service is, and how this installation identifies itself to it.
namespace Endpoints {

// BRENVOLL_WORKER_URL when it is set and parses as an absolute URL, else the built-in origin.
// Read again on every call.
QUrl base();
// `base` with `path` appended as path components: exactly one slash between them, and a path
// already in `base` kept in front.
QUrl url(const QString &path);
QUrl url(const QUrl &base, const QString &path);

// The per-installation identifier (lower-case UUID) under "Brenvoll.deviceId", created on first read.
QString deviceId();

inline const QString deviceIdKey = QStringLiteral("Brenvoll.deviceId");

// The device, task and internal headers of a model relay request ("v1/chat", "v1/deepseek").
void setRelayHeaders(QNetworkRequest &request, const RequestScope &scope);

} // namespace Endpoints
