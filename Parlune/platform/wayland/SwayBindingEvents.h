#pragma once

#include "platform/KeyGesture.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// sway tells the programs that subscribe on its command socket (SWAYSOCK) each binding it ran,
// with the binding's command. Parlune's binding lines run `nop parlune-<gesture> <phase>`, which
// does nothing in sway: the gesture reaches Parlune as the event, in the compositor's order and
// without starting a process. The older lines that run `parlune --gesture …` are heard the same
// way; their own process still hands the gesture over too, which the caller counts once.
//
// sway's events carry no time of their own: a thread that does nothing but wait on the socket
// stamps each as sway writes it, so a busy GUI thread changes when a gesture is handled, never the
// times of its press and release, by which a tap is told from a hold.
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
    // Handles every message that has arrived so far, in order, now (e.g. a release already there
    // when a hold timer fires).
    void deliverPending();

Q_SIGNALS:
    // A binding of Parlune's ran; `message.sentAtMs` is when sway sent its event.
    void gesture(const GestureMessage &message, bool senderToo);
    // A binding of someone else's ran: sway kept its keys from every program.
    void otherBinding();
    // The compositor's configuration as it was loaded (at the start and after each reload).
    void configurationRead(const QString &configuration);

private:
    struct Arrived {
        quint32 type = 0;
        QByteArray payload;
        qint64 atMs = 0;
        bool lost = false; // the connection ended here
        QString why;
    };
    void send(quint32 type, const QByteArray &payload);
    void run();
    void arrive(Arrived arrived);
    void handle(const Arrived &arrived);

    std::thread m_thread;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex; // guards m_arrived and the writes
    std::deque<Arrived> m_arrived;
    bool m_listening = false;
};
