#pragma once

#include <QColor>
#include <QString>

// The companion's colour palette. Each token is an opaque sRGB colour made once on first use.
namespace DS {
// "#RRGGBB" (white space and every '#' ignored) to an opaque colour; unreadable text gives black.
QColor colorFromHex(const QString &hex);

namespace Colors {
const QColor &background();
const QColor &surface1();
const QColor &surface2();
const QColor &surface3();
const QColor &surface4();
const QColor &borderSubtle();
const QColor &borderStrong();
const QColor &textPrimary();
const QColor &textSecondary();
const QColor &textTertiary();
const QColor &textOnAccent();
const QColor &blue400();
const QColor &blue600();
const QColor &blue700();
const QColor &accent();
const QColor &accentHover();
const QColor &accentText();
const QColor &success();
const QColor &warning();
const QColor &destructive();
const QColor &destructiveText();
// The companion blue of the overlay's bubbles, glow and spinner.
const QColor &overlayCursorBlue();
} // namespace Colors
} // namespace DS
