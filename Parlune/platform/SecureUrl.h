#pragma once

#include <QUrl>

namespace SecureUrl {
// Whether what travels to `url` stays private: https anywhere, plain http only to this machine
// (localhost or a loopback address), as local test servers need.
bool isHttpsOrLoopbackHttp(const QUrl &url);
} // namespace SecureUrl
