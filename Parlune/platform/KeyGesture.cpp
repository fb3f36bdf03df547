#include "platform/KeyGesture.h"

#include <QStringList>

#include <array>
#include <ctime>
#include <utility>

namespace {
constexpr std::array gestureNames{
    std::pair{KeyGesture::Dictation, "dictation"}, std::pair{KeyGesture::AICommand, "ai-command"},
    std::pair{KeyGesture::PushToTalk, "push-to-talk"}, std::pair{KeyGesture::Notch, "notch"}, std::pair{KeyGesture::Pill, "pill"}};
constexpr std::array phaseNames{std::pair{GesturePhase::Press, "press"}, std::pair{GesturePhase::Release, "release"},
                                std::pair{GesturePhase::Tap, "tap"}};

template<typename Table, typename Value>
QString nameIn(const Table &table, Value value)
{
    for (const auto &[entry, name] : table) {
        if (entry == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template<typename Table>
auto valueIn(const Table &table, const QString &raw) -> std::optional<typename Table::value_type::first_type>
{
    for (const auto &[entry, name] : table) {
        if (raw == QLatin1String(name))
            return entry;
    }
    return std::nullopt;
}

template<typename Table>
QString alternatives(const Table &table)
{
    QStringList names;
    for (const auto &entry : table)
        names << QString::fromLatin1(entry.second);
    return names.join(u'|');
}
} // namespace

QString toString(KeyGesture gesture) { return nameIn(gestureNames, gesture); }
QString toString(GesturePhase phase) { return nameIn(phaseNames, phase); }
std::optional<KeyGesture> keyGestureFromString(const QString &raw) { return valueIn(gestureNames, raw); }
std::optional<GesturePhase> gesturePhaseFromString(const QString &raw) { return valueIn(phaseNames, raw); }

QStringList swayBindingLines()
{
    // sway's `nop` runs nothing: Parlune hears the binding's event on sway's command socket.
    // Press on the key, release on its release; no key repeat while held.
    const auto line = [](const QString &flags, const QString &key, const QString &gesture, const QString &phase) {
        return QStringLiteral("bindsym %1%2 nop parlune-%3 %4").arg(flags, key, gesture, phase);
    };
    const auto hold = [&](const QString &key, const QString &gesture) {
        return QStringList{line(QStringLiteral("--no-repeat "), key, gesture, QStringLiteral("press")),
                           line(QStringLiteral("--release "), key, gesture, QStringLiteral("release"))};
    };
    const QString fnKey = qEnvironmentVariable("PARLUNE_FN_KEYSYM", QStringLiteral("Menu"));
    return hold(fnKey, QStringLiteral("dictation")) + hold(QStringLiteral("Pause"), QStringLiteral("ai-command"))
        + QStringList{line({}, QStringLiteral("Mod4+Shift+space"), QStringLiteral("pill"), QStringLiteral("tap")),
                      // The notch key alone, as the key comes up, so Right Alt with another key
                      // stays the user's; it is AltGr on layouts that have one.
                      line(QStringLiteral("--release "), QStringLiteral("Alt_R"), QStringLiteral("notch"), QStringLiteral("tap")),
                      line(QStringLiteral("--release "), QStringLiteral("ISO_Level3_Shift"), QStringLiteral("notch"), QStringLiteral("tap"))};
}

qint64 GestureMessage::nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString GestureMessage::toLine() const
{
    return QStringLiteral("gesture %1 %2 %3").arg(toString(gesture), toString(phase)).arg(sentAtMs);
}

std::optional<GestureMessage> GestureMessage::fromLine(const QString &line)
{
    const QStringList words = line.split(u' ');
    if (words.size() != 4 || words.at(0) != QLatin1String("gesture"))
        return std::nullopt;
    const std::optional<KeyGesture> gesture = keyGestureFromString(words.at(1));
    const std::optional<GesturePhase> phase = gesturePhaseFromString(words.at(2));
    bool ok = false;
    const qint64 sentAt = words.at(3).toLongLong(&ok);
    if (!gesture || !phase || !ok)
        return std::nullopt;
    return GestureMessage{*gesture, *phase, sentAt};
}

QString GestureMessage::usage()
{
    return QStringLiteral("usage: parlune --gesture <%1> <%2>").arg(alternatives(gestureNames), alternatives(phaseNames));
}
