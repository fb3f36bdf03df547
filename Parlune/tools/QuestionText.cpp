/*
 * Turns a value into one printable line by walking its code points and escaping those that could
 * break, hide or reorder text. shown() cuts the escaped form, while fitsWhole() counts the value
 * before escaping.
 */
#include "tools/QuestionText.h"

#include "platform/Graphemes.h"

#include <QList>

namespace QuestionText {

QString whole(const QString &value)
{
    QString escaped;
    // Whole code points rather than UTF-16 units, so a character stored as a surrogate pair is
    // judged once, as itself.
    for (const char32_t code : value.toUcs4()) {
        switch (code) {
        // Doubling the backslash keeps a typed "\n" distinct from a real line break.
        case U'\\': escaped += QStringLiteral("\\\\"); continue;
        case U'\n': escaped += QStringLiteral("\\n"); continue;
        case U'\r': escaped += QStringLiteral("\\r"); continue;
        case U'\t': escaped += QStringLiteral("\\t"); continue;
        default: break;
        }
        const QChar::Category category = QChar::category(code);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
            || category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned;
        if (hidden)
            escaped += QStringLiteral("\\u{") + QString::number(quint32(code), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                + QLatin1Char('}');
        else
            escaped += QString::fromUcs4(&code, 1);
    }
    return escaped;
}

bool fitsWhole(const QString &value)
{
    return Graphemes::count(value) <= wholeLimit;
}

QString shown(const QString &value)
{
    const QString escaped = whole(value);
    if (Graphemes::count(escaped) <= lineLimit)
        return escaped;
    // One place is given up for the ellipsis: 119 graphemes plus the mark.
    return Graphemes::left(escaped, lineLimit - 1) + QStringLiteral("\u2026");
}

} // namespace QuestionText
