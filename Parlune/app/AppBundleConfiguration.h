#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Build-time settings (the bundle's information keys) and secrets looked up by name.
// Keeps nothing: every call reads its sources again.
namespace AppBundleConfiguration {

// The trimmed, non-empty value of a build setting ("VoiceTranscriptionProvider",
// "OpenAITranscriptionModel"), else the "Info.json" object in the resources folder.
// "OpenAIAPIKey" is never compiled in: it is looked up as a secret of that name.
std::optional<QString> stringValue(const QString &key);

// The trimmed, non-empty secret: Secret Service, then the environment, then
// ~/.config/parlune/secrets.env (ignored with a warning when group or others can read it).
// Values are never logged.
std::optional<QString> secret(const QString &name);

std::optional<QString> keychainValue(const QString &name);
std::optional<QString> secretsFileValue(const QString &name);

// The parts above, with their sources handed in (for tests and for stringValue's fallback).
std::optional<QString> stringValue(const QString &key, const QMap<QString, QString> &compiled,
                                   const QString &resourcesDir);
std::optional<QString> secretsFileValue(const QByteArray &fileContents, const QString &name);

// Unicode space separators (Zs) and the tab.
QString trimSpacesAndTabs(const QString &text);
// The above plus line breaks (LF, VT, FF, CR, NEL, LS, PS).
QString trimWhitespaceAndNewlines(const QString &text);

} // namespace AppBundleConfiguration
