#pragma once

#include "voice/keys/ActivationKey.h"

#include <QObject>
#include <QVariantList>

// The state behind the activation-key picker (ActivationKeyPickerContent.qml): one card per key
// and the selected one. Choosing a card stores the key, which announces the change.
class ActivationKeyPickerModel : public QObject
{
    Q_OBJECT
    // The selected key's raw value ("fn", "rightOption", …).
    Q_PROPERTY(QString selected READ selectedText NOTIFY selectedChanged)
    // One entry per key, in the keys' order: {key, name, symbol, advice, note}. The note says
    // what picking the key moves elsewhere ("" when nothing).
    Q_PROPERTY(QVariantList cards READ cards CONSTANT)

public:
    // Seeded with the stored key.
    explicit ActivationKeyPickerModel(QObject *parent = nullptr);
    ActivationKeyPickerModel(ActivationKey selected, QObject *parent = nullptr);

    static QString adviceLine(ActivationKey key);
    // The advice the key's card shows with the other keys as bound now.
    static QString cardAdvice(ActivationKey key);
    // What picking the key takes from the AI command or the dashboard, or "".
    static QString noteLine(ActivationKey key);

    ActivationKey selected() const { return m_selected; }
    QString selectedText() const { return toString(m_selected); }
    QVariantList cards() const;

    // Selects the key and stores it, also when it already is the selected one; a raw value that
    // names no key is ignored.
    Q_INVOKABLE void choose(const QString &key);

Q_SIGNALS:
    void selectedChanged();

private:
    ActivationKey m_selected;
};
