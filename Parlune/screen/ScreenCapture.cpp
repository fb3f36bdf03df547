#include "screen/ScreenCapture.h"

ScreenCapture::ScreenCapture(QObject *parent)
    : QObject(parent)
{
}
