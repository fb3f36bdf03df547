#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

class FakePillPresenter;
class QProcess;
class VoiceSession;
class X11FrontmostApplication;
class X11PasteKeystroke;
class XInputKeyEventSource;

// The whole dictation road on the test desktop: a real key source, microphone, on-device
// engine, frontmost application and paste key, and a target window in its own process. The
// test holds Control+Option with xdotool, plays speech into the null sink and releases.
class DictationHarness
{
public:
    DictationHarness();
    ~DictationHarness();

    // Why the desktop cannot run it (no display, audio or tools), or empty.
    static QString unavailableReason();

    // Loads the engine, starts the target window and waits until it is active. False with the
    // reason in `error`.
    bool setUp(QString *error);

    struct Result {
        bool ok = false;
        QString error;
        QString typed;          // the target field's text afterwards
        double releaseToTextMs = 0; // from the session's finish to the text in the target
        double engineMs = 0;    // time inside the speech engine
    };
    Result dictate(const QString &sentence);

    VoiceSession &session() { return *m_session; }
    qint64 targetPid() const;
    QString targetText() const { return m_targetText; }

    static qint64 monotonicNs();

private:
    void readTarget();

    QTemporaryDir m_dir;
    std::unique_ptr<XInputKeyEventSource> m_keys;
    std::unique_ptr<X11FrontmostApplication> m_frontmost;
    std::unique_ptr<X11PasteKeystroke> m_pasteKeys;
    std::unique_ptr<FakePillPresenter> m_pill;
    std::unique_ptr<VoiceSession> m_session;
    std::unique_ptr<QProcess> m_target;
    QByteArray m_targetBuffer;
    bool m_targetReady = false;
    QString m_targetText;
    qint64 m_targetTextNs = 0;
};
