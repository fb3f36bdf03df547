#pragma once

#include "platform/KeyGesture.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QLocalSocket;

// sway tells the programs that subscribe on its command socket (SWAYSOCK) each binding it ran,
// with the binding's command. Parlune's binding lines run `nop parlune-<gesture> <phase>`, which
// does nothing in sway: the gesture reaches Parlune as the event, in the compositor's order and
// without starting a process. The older lines that run `parlune --gesture …` are heard the same
// way; their own process still hands the gesture over too, which the caller counts once.
class SwayBindingEvents final : public QObject
{
    Q_OBJECT

public:
    struct Command {
        KeyGesture gesture = KeyGesture::Dictation;
        GesturePhase phase = GesturePhase::Tap;
        // The command also starts a sender of the gesture (`exec parlune --gesture …`).
        bool senderToo = false;
        friend bool operator==(const Command &, const Command &) = default;
    };
    // The gesture a binding's command stands for; nothing for any other command.
    static std::optional<Command> commandOf(const QString &command);
    // The gestures and phases the configuration's binding lines stand for, in the order they are
    // written (a line in a mode counts too).
    static QList<Command> boundIn(const QString &configuration);
    // The gestures of Parlune's binding lines (swayBindingLines) that `bound` lacks a phase of.
    static QList<KeyGesture> missingFrom(const QList<Command> &bound);

    // Subscribes at once; `socket` is the compositor's command socket.
    explicit SwayBindingEvents(const QString &socket, QObject *parent = nullptr);
    ~SwayBindingEvents() override;

    // Whether the subscription is up (the compositor said yes to it).
    bool isListening() const { return m_listening; }

Q_SIGNALS:
    // A binding of Parlune's ran; `message.sentAtMs` is when its event arrived.
    void gesture(const GestureMessage &message, bool senderToo);
    // A binding of someone else's ran: sway kept its keys from every program.
    void otherBinding();
    // The compositor's configuration as it was loaded (at the start and after each reload).
    void configurationRead(const QString &configuration);

private:
    void send(quint32 type, const QByteArray &payload);
    void readMessages();
    void handle(quint32 type, const QByteArray &payload);

    QLocalSocket *m_socket;
    bool m_listening = false;
};
