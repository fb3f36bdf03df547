#pragma once

#include <QObject>
#include <QPointer>

class OnboardingState;
class QWindow;

// The keyboard step's live demo of the AI command: a press and release of the left Control key
// in this application puts the demo answer on the clipboard and types it into the answer box.
class InstantAnswerDemoModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    // The caret shows while a run types.
    Q_PROPERTY(bool showsCaret READ showsCaret NOTIFY isPlayingChanged)
    Q_PROPERTY(bool answered READ answered NOTIFY isPlayingChanged)
    Q_PROPERTY(bool monitorInstalled READ monitorInstalled NOTIFY monitorInstalledChanged)

public:
    explicit InstantAnswerDemoModel(OnboardingState *state, QObject *parent = nullptr);
    ~InstantAnswerDemoModel() override;

    bool isPlaying() const { return m_isPlaying; }
    bool showsCaret() const;
    bool answered() const;
    bool monitorInstalled() const { return !m_window.isNull(); }

    // Watches the key events of the demo's window for the left Control key, unless already
    // watching. The watch ends when that window hides or goes, so no other window's Control key
    // (a Ctrl+C in the pill) ever replaces the clipboard with the demo answer.
    Q_INVOKABLE void installCtrlMonitor(QWindow *window);
    Q_INVOKABLE void removeCtrlMonitor();
    // Starts a typing run, unless one is typing.
    Q_INVOKABLE void triggerDemo();

Q_SIGNALS:
    void isPlayingChanged();
    void monitorInstalledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPlaying(bool playing);

    QPointer<OnboardingState> m_state;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_windowHidden;
    bool m_isPlaying = false;
    bool m_controlDown = false;
};
