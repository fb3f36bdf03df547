/*
 * Offers the illustrated keyboard's colours to QML as read-only properties, which go through one
 * static lookup by role and current appearance. A single change signal serves them all, since a
 * switch between light and dark can alter any of them.
 */
#pragma once

#include <QColor>
#include <QObject>

// The key caps' palette of the illustrated keyboard, light or dark with the applied appearance.
class PLKeyColors : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor unselectedTop READ unselectedTop NOTIFY appearanceChanged)
    Q_PROPERTY(QColor unselectedBottom READ unselectedBottom NOTIFY appearanceChanged)
    Q_PROPERTY(QColor selectedTop READ selectedTop NOTIFY appearanceChanged)
    Q_PROPERTY(QColor selectedBottom READ selectedBottom NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderSelected READ borderSelected NOTIFY appearanceChanged)
    Q_PROPERTY(QColor text READ text NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textSelected READ textSelected NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY appearanceChanged)
    Q_PROPERTY(QColor haloOuter READ haloOuter NOTIFY appearanceChanged)
    Q_PROPERTY(QColor haloMid READ haloMid NOTIFY appearanceChanged)
    Q_PROPERTY(QColor haloInner READ haloInner NOTIFY appearanceChanged)
    Q_PROPERTY(QColor wave READ wave NOTIFY appearanceChanged)

public:
    // A new role needs a branch in color(), or it comes out as an invalid colour, and a property
    // with its getter before QML can bind to it.
    enum class Role {
        UnselectedTop, UnselectedBottom, SelectedTop, SelectedBottom, Border, BorderSelected,
        Text, TextSelected, TextMuted, HaloOuter, HaloMid, HaloInner, Wave
    };

    // Takes the appearance as an argument, so either palette can be read whatever is applied at
    // the moment.
    static QColor color(Role role, bool dark);

    explicit PLKeyColors(QObject *parent = nullptr);

    // The getters keep no copy: each looks up the appearance and the colour again, so a binding
    // evaluated after appearanceChanged gets the new value.
    QColor unselectedTop() const { return color(Role::UnselectedTop, dark()); }
    QColor unselectedBottom() const { return color(Role::UnselectedBottom, dark()); }
    QColor selectedTop() const { return color(Role::SelectedTop, dark()); }
    QColor selectedBottom() const { return color(Role::SelectedBottom, dark()); }
    QColor border() const { return color(Role::Border, dark()); }
    QColor borderSelected() const { return color(Role::BorderSelected, dark()); }
    QColor text() const { return color(Role::Text, dark()); }
    QColor textSelected() const { return color(Role::TextSelected, dark()); }
    QColor textMuted() const { return color(Role::TextMuted, dark()); }
    QColor haloOuter() const { return color(Role::HaloOuter, dark()); }
    QColor haloMid() const { return color(Role::HaloMid, dark()); }
    QColor haloInner() const { return color(Role::HaloInner, dark()); }
    QColor wave() const { return color(Role::Wave, dark()); }

Q_SIGNALS:
    // Fired by the appearance controller's own signal, connected in the constructor.
    void appearanceChanged();

private:
    static bool dark();
};
