/*
 * Turns hex strings into the companion's colours. A macro defines one accessor per token, which
 * parses its string through colorFromHex on the first call and afterwards returns a reference to
 * the same static QColor.
 */
#include "companion/DS.h"

QColor DS::colorFromHex(const QString &hex)
{
    QString digits = hex.trimmed();
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    // Empty text, non-hex text or a number too big for 64 bits becomes 0, which is black.
    const quint64 rgb = ok ? value : 0;
    // Uses the low 24 bits and leaves the colour opaque: "#3380FF" gives 51, 128, 255. Short forms
    // are not expanded, so "#FFF" gives 0, 15, 255.
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

#define PARLUNE_DS_TOKEN(name, hex)                                                                                    \
    const QColor &DS::Colors::name()                                                                                   \
    {                                                                                                                  \
        static const QColor color = colorFromHex(QStringLiteral(hex));                                                 \
        return color;                                                                                                  \
    }

PARLUNE_DS_TOKEN(background, "#101211")
PARLUNE_DS_TOKEN(surface1, "#171918")
PARLUNE_DS_TOKEN(surface2, "#1D201F")
PARLUNE_DS_TOKEN(surface3, "#232625")
PARLUNE_DS_TOKEN(surface4, "#2A2E2C")
PARLUNE_DS_TOKEN(borderSubtle, "#373B39")
PARLUNE_DS_TOKEN(borderStrong, "#4B504E")
PARLUNE_DS_TOKEN(textPrimary, "#ECEEED")
PARLUNE_DS_TOKEN(textSecondary, "#ADB5B2")
PARLUNE_DS_TOKEN(textTertiary, "#6B736F")
PARLUNE_DS_TOKEN(textOnAccent, "#FFFFFF")
PARLUNE_DS_TOKEN(blue400, "#60a5fa")
PARLUNE_DS_TOKEN(blue600, "#2563eb")
PARLUNE_DS_TOKEN(blue700, "#1d4ed8")
PARLUNE_DS_TOKEN(accentHover, "#1d4ed8")
PARLUNE_DS_TOKEN(accentText, "#93c5fd")
PARLUNE_DS_TOKEN(success, "#34D399")
PARLUNE_DS_TOKEN(warning, "#FFB224")
PARLUNE_DS_TOKEN(destructive, "#E5484D")
PARLUNE_DS_TOKEN(destructiveText, "#FF9592")
PARLUNE_DS_TOKEN(overlayCursorBlue, "#3380FF")

#undef PARLUNE_DS_TOKEN

const QColor &DS::Colors::accent()
{
    // Shares blue600's own object, so a new value for that token changes the accent too.
    return blue600();
}
