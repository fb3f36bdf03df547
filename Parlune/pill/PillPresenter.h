#pragma once

#include <QObject>

class PillModel;

// What engine code needs of the pill's panel; PillWindowController is the real one.
class PillPresenter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual PillModel *model() const = 0;
    // Whether the panel is on screen.
    virtual bool isVisible() const = 0;
    // Whether the panel has the keyboard focus.
    virtual bool isKeyWindow() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Appends dictated text to the input, with a separating space where needed.
    virtual void appendDictation(const QString &text) = 0;
};
