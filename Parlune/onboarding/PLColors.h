#pragma once

#include <QColor>
#include <QObject>

// The onboarding window's palette, light or dark with the applied appearance; separate from the
// editorial palette of the rest of the interface.
class PLColors : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor background READ background NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY appearanceChanged)
    // The green of the granted marks, deep enough to read on white.
    Q_PROPERTY(QColor green READ green NOTIFY appearanceChanged)

public:
    enum class Role { Background, Primary, Secondary, Tertiary, Green };

    static QColor color(Role role, bool dark);

    explicit PLColors(QObject *parent = nullptr);

    QColor background() const { return color(Role::Background, dark()); }
    QColor primary() const { return color(Role::Primary, dark()); }
    QColor secondary() const { return color(Role::Secondary, dark()); }
    QColor tertiary() const { return color(Role::Tertiary, dark()); }
    QColor green() const { return color(Role::Green, dark()); }

Q_SIGNALS:
    void appearanceChanged();

private:
    static bool dark();
};
