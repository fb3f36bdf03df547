#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

// The key caps of the illustrated keyboard: five rows of a PC keyboard, from the number row down
// to the row with Ctrl, Super, Alt, the space bar and the menu key that stands for fn here.
enum class KeyRender { Letter, Number, Modifier, Fn, Partial, Empty };

struct KeyDef {
    QString id;
    KeyRender render;
    QString label; // empty: none
    QString sub;   // empty: none
    double width = 1;
};

class KeyboardRows : public QObject
{
    Q_OBJECT
    // Five lists of {id, render, label, sub, width}; render is the name ("letter", "modifier", …).
    Q_PROPERTY(QVariantList rows READ rowList CONSTANT)

public:
    using QObject::QObject;

    static const QList<KeyDef> &numbers();
    static const QList<KeyDef> &qwerty();
    static const QList<KeyDef> &home();
    static const QList<KeyDef> &zx();
    static const QList<KeyDef> &bottom();
    static QList<QList<KeyDef>> all();
    static QString renderName(KeyRender render);
    // The row's width in units (caps only, without gaps).
    static double units(const QList<KeyDef> &row);

    QVariantList rowList() const;
};
