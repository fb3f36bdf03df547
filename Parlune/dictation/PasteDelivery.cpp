#include "dictation/PasteDelivery.h"

#include "dictation/ClipboardHistory.h"
#include "dictation/SystemPaste.h"

#include <QCoreApplication>

namespace PasteDelivery {

void paste(const QString &text, const QString &source)
{
    // The clipboard already holds the text, so the restore keeps it there.
    SystemPaste::type(text, true, source);
}

void keepCopied(const QString &text, const QString &source)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text, source] { ClipboardHistory::shared().record(text, source); },
        Qt::QueuedConnection);
    SystemPaste::insertedIntoNoWindow();
}

} // namespace PasteDelivery
