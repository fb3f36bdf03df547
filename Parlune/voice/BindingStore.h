#pragma once

#include <QString>

// The key chord of each action, and the announcement of a change.
namespace BindingStore {
inline const QString didChange = QStringLiteral("Parlune.bindings.didChange");
}
