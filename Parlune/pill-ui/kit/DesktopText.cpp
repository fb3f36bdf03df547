#include "pill-ui/kit/DesktopText.h"

#include "platform/DesktopTerms.h"
#include "platform/StealthSetting.h"

DesktopText::DesktopText(QObject *parent)
    : QObject(parent)
{
}

QString DesktopText::fnKey() const
{
    return DesktopTerms::fnKeyName();
}

bool DesktopText::captureCanExclude() const
{
    return StealthSetting::captureCanExclude;
}

QString DesktopText::say(const QString &text) const
{
    return DesktopTerms::say(text);
}
