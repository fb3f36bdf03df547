#pragma once

#include "support/FakeProxy.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

// What a model request showed the model of the screen.
namespace ModelPicture {
// The JPEG of the last turn of a model request (Anthropic's messages), or nothing.
QByteArray sent(const FakeProxy::Request &request);
// The part of the picture (sampled) in `colour`, give or take JPEG's rounding.
double shareOf(const QImage &image, QColor colour);
} // namespace ModelPicture
