#include "pill-ui/kit/HeldKeyFilter.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

bool watchedKey(int key, QObject *focus)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    // A held Space types spaces into a field.
    return key == Qt::Key_Space && !(focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit")));
}

} // namespace

bool HeldKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!watchedKey(key->key(), QGuiApplication::focusObject()))
        return false;
    Hold &hold = m_holds[key->key()];
    if (event->type() == QEvent::KeyPress) {
        // A repeat's press carries the time of the release it follows.
        const bool repeat = key->isAutoRepeat() || (hold.lastRelease != 0 && key->timestamp() == hold.lastRelease);
        if (!repeat)
            hold.released = false;
        return repeat;
    }
    hold.lastRelease = key->timestamp();
    if (key->isAutoRepeat() || hold.released)
        return true;
    hold.released = true;
    return false;
}
