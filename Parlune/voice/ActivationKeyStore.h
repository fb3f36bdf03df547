#pragma once

#include <QString>

// The activation key chosen by the user, and the announcement of its change.
namespace ActivationKeyStore {
inline const QString didChange = QStringLiteral("Parlune.activationKey.didChange");
}
