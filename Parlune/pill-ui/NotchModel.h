#pragma once

#include <QObject>

enum class NotchState { Closed, Open };

// The notch panel's published state.
class NotchModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY stateChanged)

public:
    using QObject::QObject;

    NotchState state() const { return m_state; }
    bool isOpen() const { return m_state == NotchState::Open; }
    void setState(NotchState state);

Q_SIGNALS:
    void stateChanged();

private:
    NotchState m_state = NotchState::Closed;
};
