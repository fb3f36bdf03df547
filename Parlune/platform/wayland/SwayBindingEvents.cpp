#include "platform/wayland/SwayBindingEvents.h"

#include "platform/Log.h"
#include "platform/wayland/SwayIpc.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

PARLUNE_LOGGING_CATEGORY(lcSwayBindings, "SwayBindingEvents")

using namespace SwayIpc;

namespace {
const QString nopPrefix = QStringLiteral("parlune-");

QStringList words(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.trimmed().split(space, Qt::SkipEmptyParts);
}

std::optional<SwayBindingEvents::Command> gestureAndPhase(const QString &gesture, const QString &phase, bool senderToo)
{
    const std::optional<KeyGesture> g = keyGestureFromString(gesture);
    const std::optional<GesturePhase> p = gesturePhaseFromString(phase);
    if (!g || !p)
        return std::nullopt;
    return SwayBindingEvents::Command{*g, *p, senderToo};
}
} // namespace

std::optional<SwayBindingEvents::Command> SwayBindingEvents::commandOf(const QString &command)
{
    QStringList w = words(command);
    if (w.size() == 3 && w.at(0) == QLatin1String("nop") && w.at(1).startsWith(nopPrefix))
        return gestureAndPhase(w.at(1).mid(nopPrefix.size()), w.at(2), false);
    if (w.isEmpty() || (w.at(0) != QLatin1String("exec") && w.at(0) != QLatin1String("exec_always")))
        return std::nullopt;
    w.removeFirst();
    if (!w.isEmpty() && w.at(0) == QLatin1String("--no-startup-id"))
        w.removeFirst();
    if (w.isEmpty())
        return std::nullopt;
    const QString program = QFileInfo(w.takeFirst()).fileName();
    if (program == QLatin1String("parlune") && w.size() == 3 && w.at(0) == QLatin1String("--gesture"))
        return gestureAndPhase(w.at(1), w.at(2), true);
    if (program == QLatin1String("parlune-gesture") && w.size() == 2)
        return gestureAndPhase(w.at(0), w.at(1), true);
    return std::nullopt;
}

QList<SwayBindingEvents::Command> SwayBindingEvents::boundIn(const QString &configuration)
{
    QList<Command> bound;
    for (const QString &line : configuration.split(u'\n')) {
        QStringList w = words(line);
        if (w.isEmpty() || (w.at(0) != QLatin1String("bindsym") && w.at(0) != QLatin1String("bindcode")))
            continue;
        w.removeFirst();
        while (!w.isEmpty() && w.at(0).startsWith(QLatin1String("--")))
            w.removeFirst();
        if (w.size() < 2)
            continue;
        w.removeFirst(); // the keys
        if (const std::optional<Command> command = commandOf(w.join(u' ')))
            bound << *command;
    }
    return bound;
}

QList<KeyGesture> SwayBindingEvents::missingFrom(const QList<Command> &bound)
{
    QList<KeyGesture> missing;
    for (const Command &wanted : boundIn(swayBindingLines().join(u'\n'))) {
        const bool there = std::any_of(bound.cbegin(), bound.cend(), [&](const Command &command) {
            return command.gesture == wanted.gesture && command.phase == wanted.phase;
        });
        if (!there && !missing.contains(wanted.gesture))
            missing << wanted.gesture;
    }
    return missing;
}

SwayBindingEvents::SwayBindingEvents(const QString &socket, QObject *parent)
    : QObject(parent)
    , m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::readyRead, this, &SwayBindingEvents::readMessages);
    connect(m_socket, &QLocalSocket::connected, this, [this] {
        send(subscribe, R"(["binding","workspace"])");
        send(getConfig, {});
    });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
        m_listening = false;
        Log::warning(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: sway's command socket: %1; its key bindings "
                                                      "no longer reach Parlune")
                                           .arg(m_socket->errorString()));
    });
    m_socket->connectToServer(socket);
}

SwayBindingEvents::~SwayBindingEvents()
{
    disconnect(m_socket, nullptr, this, nullptr);
}

void SwayBindingEvents::send(quint32 type, const QByteArray &payload)
{
    m_socket->write(message(type, payload));
    m_socket->flush();
}

void SwayBindingEvents::readMessages()
{
    // Every whole message that has arrived, in order, before the event loop turns again.
    while (m_socket->bytesAvailable() >= headerSize) {
        const QByteArray header = m_socket->peek(headerSize);
        quint32 length = 0;
        quint32 type = 0;
        std::memcpy(&length, header.constData() + magicSize, sizeof length);
        std::memcpy(&type, header.constData() + magicSize + sizeof length, sizeof type);
        if (!header.startsWith(magic) || length > maxPayload) {
            Log::warning(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: sway's command socket sent what is no "
                                                          "message; its key bindings no longer reach Parlune"));
            m_listening = false;
            m_socket->abort();
            return;
        }
        if (m_socket->bytesAvailable() < headerSize + qint64(length))
            return;
        m_socket->skip(headerSize);
        handle(type, m_socket->read(length));
    }
}

void SwayBindingEvents::handle(quint32 type, const QByteArray &payload)
{
    const nlohmann::json message = nlohmann::json::parse(payload.constData(), payload.constData() + payload.size(), nullptr, false);
    if (!message.is_object())
        return;
    switch (type) {
    case subscribe:
        m_listening = message.value("success", false);
        if (m_listening)
            Log::line(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: listening to sway's key bindings"));
        else
            Log::warning(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: sway refused to tell its key bindings"));
        break;
    case getConfig:
        if (const auto config = message.find("config"); config != message.end() && config->is_string())
            Q_EMIT configurationRead(QString::fromStdString(config->get<std::string>()));
        break;
    case workspaceEvent:
        // A reload may have added or taken away the binding lines.
        if (message.value("change", std::string()) == "reload")
            send(getConfig, {});
        break;
    case bindingEvent: {
        const auto binding = message.find("binding");
        if (binding == message.end() || !binding->is_object())
            break;
        const auto command = binding->find("command");
        if (command == binding->end() || !command->is_string())
            break;
        if (const std::optional<Command> ours = commandOf(QString::fromStdString(command->get<std::string>())))
            Q_EMIT gesture(GestureMessage{ours->gesture, ours->phase, GestureMessage::nowMs()}, ours->senderToo);
        else
            Q_EMIT otherBinding();
        break;
    }
    default:
        break;
    }
}
