/*
 * Asks sway over its command socket how its keyboards are laid out and turns the descriptions in
 * the answer into XKB layout and variant names. current does the socket exchange under one
 * deadline and hands the JSON to fromInputs, which needs no socket, only the answer and a rules
 * list. That list becomes a lookup from description to names, against which the keyboards are
 * tried until one resolves completely.
 */
#include "platform/wayland/SwayKeyboardLayout.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstring>
#include <utility>

namespace {
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = sizeof magic - 1;
// 14 bytes: the 6 of the magic without its terminating null, then two 4-byte numbers, the
// payload's length and the message type.
constexpr qsizetype headerSize = magicSize + 2 * sizeof(quint32);
constexpr quint32 getInputs = 100;

using Names = std::pair<QString, QString>; // layout, variant

// What each layout and variant is called ("English (Dvorak)"), from the list's "! layout" and
// "! variant" sections: "  us   English (US)" and "  dvorak   us: English (Dvorak)".
QHash<QString, Names> namesByDescription(const QString &rulesList)
{
    static const QRegularExpression entry(QStringLiteral("^\\s+(\\S+)\\s+(.+)$"));
    static const QRegularExpression variantOf(QStringLiteral("^([^:\\s]+): (.+)$"));
    QHash<QString, Names> names;
    QString section;
    for (const QString &line : rulesList.split(u'\n')) {
        if (line.startsWith(u'!')) {
            section = line.mid(1).trimmed();
            continue;
        }
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        if (section == QLatin1String("layout")) {
            // insert replaces an earlier entry, so a layout's name wins even if the variant
            // section comes first.
            names.insert(match.captured(2).trimmed(), {match.captured(1), QString()});
        } else if (section == QLatin1String("variant")) {
            // For "  dvorak   us: English (Dvorak)", entry has captured "dvorak" and "us: English
            // (Dvorak)"; this splits the latter, and "English (Dvorak)" maps to {us, dvorak}.
            const QRegularExpressionMatch variant = variantOf.match(match.captured(2).trimmed());
            // A layout's own name wins over a variant that happens to be described alike.
            if (variant.hasMatch() && !names.contains(variant.captured(2)))
                names.insert(variant.captured(2), {variant.captured(1), match.captured(1)});
        }
    }
    return names;
}

std::optional<SwayKeyboardLayout::Layout> layoutOf(const nlohmann::json &input, const QHash<QString, Names> &names)
{
    const auto described = input.find("xkb_layout_names");
    if (described == input.end() || !described->is_array() || described->empty())
        return std::nullopt;
    QStringList layouts;
    QStringList variants;
    for (const nlohmann::json &description : *described) {
        if (!description.is_string())
            return std::nullopt;
        const auto found = names.constFind(QString::fromStdString(description.get<std::string>()));
        // One unknown description gives up the whole keyboard: leaving it out would shift the
        // later layouts against sway's active index.
        if (found == names.cend())
            return std::nullopt;
        layouts << found->first;
        // An empty variant is appended too, to keep both lists in step: "English (US)" and
        // "English (Dvorak)" give "us,us" and ",dvorak".
        variants << found->second;
    }
    const int active = input.value("xkb_active_layout_index", 0);
    return SwayKeyboardLayout::Layout{layouts.join(u','), variants.join(u','), active >= 0 && active < layouts.size() ? active : 0};
}
} // namespace

SwayKeyboardLayout::SwayKeyboardLayout(QString socket)
    : m_socket(std::move(socket))
{
}

QString SwayKeyboardLayout::installedRulesList()
{
    QFile file(QStringLiteral("/usr/share/X11/xkb/rules/evdev.lst"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<SwayKeyboardLayout::Layout> SwayKeyboardLayout::fromInputs(const QByteArray &inputs, const QString &rulesList)
{
    // With exceptions turned off, malformed JSON yields a discarded value, which the array check
    // below turns away.
    const nlohmann::json answer = nlohmann::json::parse(inputs.constData(), inputs.constData() + inputs.size(), nullptr, false);
    if (!answer.is_array())
        return std::nullopt;
    const QHash<QString, Names> names = namesByDescription(rulesList);
    // A virtual keyboard may carry a keymap of its program's own (wtype's): the machine's
    // keyboards say what sway applies, where there are any.
    for (const bool virtualOnes : {false, true}) {
        for (const nlohmann::json &input : answer) {
            if (!input.is_object() || input.value("type", std::string()) != "keyboard")
                continue;
            const bool isVirtual = QString::fromStdString(input.value("identifier", std::string())).contains(QLatin1String("virtual"), Qt::CaseInsensitive);
            if (isVirtual != virtualOnes)
                continue;
            if (const std::optional<Layout> layout = layoutOf(input, names))
                return layout;
        }
    }
    return std::nullopt;
}

std::optional<SwayKeyboardLayout::Layout> SwayKeyboardLayout::current(int timeoutMs) const
{
    // One time budget covers connecting and reading: 100 ms spent connecting leaves 400 of the
    // default 500.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_socket);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;
    QByteArray request(magic, magicSize);
    // The length is 0 because the request has no payload; both numbers go out in the machine's
    // byte order.
    const quint32 header[2] = {0, getInputs};
    request.append(reinterpret_cast<const char *>(header), sizeof header);
    socket.write(request);
    socket.flush();
    quint32 length = 0;
    for (;;) {
        if (socket.bytesAvailable() >= headerSize) {
            // Peeking leaves the header in the buffer, so each round can read it again until the
            // whole answer is there: a length of 300 needs 314 bytes. It is skipped once, after
            // the loop.
            const QByteArray head = socket.peek(headerSize);
            if (!head.startsWith(magic))
                return std::nullopt;
            std::memcpy(&length, head.constData() + magicSize, sizeof length);
            if (socket.bytesAvailable() >= headerSize + qint64(length))
                break;
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
    }
    socket.skip(headerSize);
    const QByteArray answer = socket.read(length);
    // Read from disk at the first answer and kept for the life of the process.
    static const QString rules = installedRulesList();
    return fromInputs(answer, rules);
}
