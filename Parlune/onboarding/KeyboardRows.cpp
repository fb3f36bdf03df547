/*
 * Holds the key caps of the illustrated keyboard as fixed tables, each row built on its first use
 * and then handed out by reference. rowList() copies the five rows into nested lists of maps, with
 * the render kind turned into its name. The cap ids are what OnboardingState's highlighted key ids
 * are matched against, so the two must stay in step.
 */
#include "onboarding/KeyboardRows.h"

#include "voice/keys/ParluneKeySlot.h"

#include <numeric>

namespace {
// Makes one cap of width 1 per character, in the order given; "QW" gives the ids "kQ" and "kW"
// with the labels "Q" and "W".
QList<KeyDef> letters(const QString &capitals)
{
    QList<KeyDef> keys;
    for (const QChar letter : capitals)
        keys.append(KeyDef{QStringLiteral("k") + letter, KeyRender::Letter, QString(letter), {}, 1});
    return keys;
}
} // namespace

const QList<KeyDef> &KeyboardRows::numbers()
{
    static const QList<KeyDef> row = [] {
        QList<KeyDef> keys;
        const QString digits = QStringLiteral("2345678");
        const QString shifted = QStringLiteral("@#$%^&*");
        // Digit and shifted sign pair up by position, so both strings need the same length: index
        // 0 gives "2" with "@", index 6 gives "8" with "*".
        for (int i = 0; i < digits.size(); ++i)
            keys.append(KeyDef{QString(digits[i]), KeyRender::Number, QString(digits[i]), QString(shifted[i]), 1});
        return keys;
    }();
    return row;
}

const QList<KeyDef> &KeyboardRows::qwerty()
{
    static const QList<KeyDef> row = letters(QStringLiteral("QWERTYUIO"));
    return row;
}

const QList<KeyDef> &KeyboardRows::home()
{
    static const QList<KeyDef> row = [] {
        // The narrow caps at both ends make the row 0.6 + 9 + 0.6 = 10.2 units wide.
        QList<KeyDef> keys{KeyDef{QStringLiteral("caps"), KeyRender::Partial, {}, QStringLiteral("⇪"), 0.6}};
        keys += letters(QStringLiteral("ASDFGHJKL"));
        keys.append(KeyDef{QStringLiteral("semi"), KeyRender::Partial, QStringLiteral(";"), {}, 0.6});
        return keys;
    }();
    return row;
}

const QList<KeyDef> &KeyboardRows::zx()
{
    static const QList<KeyDef> row = [] {
        // With seven letters, three full sign keys and two narrow ends the row is 11.2 units wide.
        QList<KeyDef> keys{KeyDef{QStringLiteral("shift"), KeyRender::Partial, {}, QStringLiteral("⇧"), 0.6},
                           KeyDef{QStringLiteral("backtick"), KeyRender::Number, QStringLiteral("`"), QStringLiteral("~"), 1}};
        keys += letters(QStringLiteral("ZXCVBNM"));
        keys.append(KeyDef{QStringLiteral("comma"), KeyRender::Number, QStringLiteral(","), QStringLiteral("<"), 1});
        keys.append(KeyDef{QStringLiteral("period"), KeyRender::Number, QStringLiteral("."), QStringLiteral(">"), 1});
        keys.append(KeyDef{QStringLiteral("slash"), KeyRender::Partial, QStringLiteral("/"), QStringLiteral("?"), 0.6});
        return keys;
    }();
    return row;
}

// Six caps of 1.3 and the space bar's 5.4 make 13.2 units. The row is built once, so the fn cap
// keeps the key name found on the first call.
const QList<KeyDef> &KeyboardRows::bottom()
{
    // A PC bottom row: the identifiers keep the roles the callers highlight ("lctrl" the AI
    // command's Control, "ropt" the right Alt of the dashboard, "fn" the menu key that the fn
    // slot watches on this desktop), labelled as a PC keyboard labels them; the fn slot is as wide
    // as a modifier, since it carries the stand-in key's name ("menu") rather than "fn".
    static const QList<KeyDef> row{
        KeyDef{QStringLiteral("lctrl"), KeyRender::Modifier, QStringLiteral("ctrl"), {}, 1.3},
        KeyDef{QStringLiteral("lcmd"), KeyRender::Modifier, QStringLiteral("super"), QStringLiteral("❖"), 1.3},
        KeyDef{QStringLiteral("lopt"), KeyRender::Modifier, QStringLiteral("alt"), {}, 1.3},
        KeyDef{QStringLiteral("space"), KeyRender::Empty, {}, {}, 5.4},
        KeyDef{QStringLiteral("ropt"), KeyRender::Modifier, QStringLiteral("alt"), {}, 1.3},
        KeyDef{QStringLiteral("rcmd"), KeyRender::Modifier, QStringLiteral("super"), QStringLiteral("❖"), 1.3},
        KeyDef{QStringLiteral("fn"), KeyRender::Fn, desktopKeyName(ParluneKeySlot::Fn).toLower(), {}, 1.3},
    };
    return row;
}

QList<QList<KeyDef>> KeyboardRows::all()
{
    return {numbers(), qwerty(), home(), zx(), bottom()};
}

QString KeyboardRows::renderName(KeyRender render)
{
    // A number cast to a value outside the enum matches no case and gives an empty name.
    switch (render) {
    case KeyRender::Letter: return QStringLiteral("letter");
    case KeyRender::Number: return QStringLiteral("number");
    case KeyRender::Modifier: return QStringLiteral("modifier");
    case KeyRender::Fn: return QStringLiteral("fn");
    case KeyRender::Partial: return QStringLiteral("partial");
    case KeyRender::Empty: return QStringLiteral("empty");
    }
    return {};
}

double KeyboardRows::units(const QList<KeyDef> &row)
{
    // The start value must be 0.0: with an integer 0 the sum would be cut to a whole number after
    // each key, and a first cap of 0.6 would count as 0.
    return std::accumulate(row.begin(), row.end(), 0.0, [](double sum, const KeyDef &key) { return sum + key.width; });
}

QVariantList KeyboardRows::rowList() const
{
    QVariantList rows;
    for (const QList<KeyDef> &row : all()) {
        QVariantList keys;
        for (const KeyDef &key : row) {
            keys.append(QVariantMap{{QStringLiteral("id"), key.id},
                                    {QStringLiteral("render"), renderName(key.render)},
                                    {QStringLiteral("label"), key.label},
                                    {QStringLiteral("sub"), key.sub},
                                    {QStringLiteral("width"), key.width}});
        }
        // Wrapping the list in a QVariant keeps the row nested; appending the bare list would join
        // its keys onto the outer list.
        rows.append(QVariant(keys));
    }
    return rows;
}
