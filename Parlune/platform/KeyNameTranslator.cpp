#include "platform/KeyNameTranslator.h"

#include "platform/DesktopTerms.h"

#include <QCoreApplication>

#include <cstring>

void KeyNameTranslator::installOnce()
{
    static KeyNameTranslator *installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new KeyNameTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QString KeyNameTranslator::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (context && sourceText && std::strcmp(context, "QShortcut") == 0 && std::strcmp(sourceText, "Meta") == 0)
        return DesktopTerms::logoKeyName();
    return {};
}
