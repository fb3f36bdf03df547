#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The views' way to the table of stand-ins (DesktopTerms): a text written for the other platform
// comes out in this desktop's words.
class DesktopText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The key that plays fn here.
    Q_PROPERTY(QString fnKey READ fnKey CONSTANT)
    // A window can be kept out of screen captures here; false on X11, where the pill is always seen.
    Q_PROPERTY(bool captureCanExclude READ captureCanExclude CONSTANT)

public:
    explicit DesktopText(QObject *parent = nullptr);

    QString fnKey() const;
    bool captureCanExclude() const;
    Q_INVOKABLE QString say(const QString &text) const;
};
