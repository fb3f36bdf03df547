#pragma once

#include "interview/InterviewSession.h"

#include <QObject>
#include <QPointer>

#include <functional>

enum class NotchState { Closed, Open };

// What the notch panel's shell draws and the actions its content may take. The controller
// writes `state` and wires the actions; each does nothing until wired.
class NotchModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY stateChanged)
    // The pill's interview session, for the dashboard's interview controls; null without a pill.
    Q_PROPERTY(InterviewSession *interview READ interview NOTIFY interviewChanged)

public:
    using QObject::QObject;

    NotchState state() const { return m_state; }
    bool isOpen() const { return m_state == NotchState::Open; }
    // Only the controller changes the state.
    void setState(NotchState state);

    InterviewSession *interview() const { return m_interview; }
    void setInterview(InterviewSession *session);

    std::function<void()> open = [] {};
    std::function<void()> close = [] {};
    std::function<void()> openPill = [] {};
    // Shows the pill and starts or stops its interview.
    std::function<void()> toggleInterview = [] {};
    std::function<void()> toggleStealth = [] {};

    // The same actions for the views.
    Q_INVOKABLE void requestOpen() { open(); }
    Q_INVOKABLE void requestClose() { close(); }
    Q_INVOKABLE void requestOpenPill() { openPill(); }
    Q_INVOKABLE void requestToggleInterview() { toggleInterview(); }
    Q_INVOKABLE void requestToggleStealth() { toggleStealth(); }

Q_SIGNALS:
    void stateChanged();
    void interviewChanged();
    // The user closed the notch (its close button or Escape); a close by hover or by request is
    // not the user's.
    void closedByUser();

private:
    NotchState m_state = NotchState::Closed;
    QPointer<InterviewSession> m_interview;
};
