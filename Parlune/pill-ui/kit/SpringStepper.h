#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A damped spring that carries `value` towards `target`, described as the animation system
// describes springs: `response` (seconds per undamped oscillation) and `dampingFraction`
// (1 = critically damped, below 1 overshoots). Each step solves the spring exactly over the
// frame's time, so uneven frames do not change the path. Views step it from a FrameAnimation
// (see SpringValue.qml); the pill's stagger, bubbles and notch share it.
class SpringStepper : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(qreal velocity READ velocity NOTIFY valueChanged)
    Q_PROPERTY(qreal target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal response READ response WRITE setResponse NOTIFY parametersChanged)
    Q_PROPERTY(qreal dampingFraction READ dampingFraction WRITE setDampingFraction NOTIFY parametersChanged)
    // True once value rests on target; nothing needs stepping then.
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)

public:
    explicit SpringStepper(QObject *parent = nullptr);

    qreal value() const { return m_value; }
    // Places the value without motion (a jump, not an animation).
    void setValue(qreal value);
    qreal velocity() const { return m_velocity; }
    qreal target() const { return m_target; }
    void setTarget(qreal target);
    qreal response() const { return m_response; }
    void setResponse(qreal response);
    qreal dampingFraction() const { return m_damping; }
    void setDampingFraction(qreal fraction);
    bool settled() const { return m_settled; }

    // Advances the spring by `seconds`.
    Q_INVOKABLE void step(qreal seconds);

Q_SIGNALS:
    void valueChanged();
    void targetChanged();
    void parametersChanged();
    void settledChanged();

private:
    void updateSettled();

    qreal m_value = 0;
    qreal m_velocity = 0;
    qreal m_target = 0;
    qreal m_response = 0.55;
    qreal m_damping = 0.825;
    bool m_settled = true;
};
