#pragma once

#include <QLoggingCategory>
#include <QString>

// Every type logs under its own category, "com.tovrine.brenvoll.<Type>", and writes the plain
// lines the rest of the system (and its tests) look for, e.g. "Brenvoll Fonts: registered 2 total".
// Debug lines (each key a hold kept, each clipboard request) are written only when asked for, with
// QT_LOGGING_RULES="com.tovrine.brenvoll.<Type>.debug=true".
#define PARLUNE_LOGGING_CATEGORY(name, type) Q_LOGGING_CATEGORY(name, "com.tovrine.brenvoll." type, QtInfoMsg)

namespace Log {
// Writes one plain line at info level; the line is written exactly as given.
void line(const QLoggingCategory &category, const QString &text);
void warning(const QLoggingCategory &category, const QString &text);
} // namespace Log
