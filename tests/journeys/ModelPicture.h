#pragma once

#include "journeys/AppJourney.h"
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
// Whether the request showed the model the native program in `colour` on `desktop`'s 1280 × 800
// output: a whole JPEG, with the program as the desktop shows it, tiled over the output on sway
// (at least half of the picture), a small window centred on KWin's black desktop (some of it).
// The picture, where one came, goes to `picture`.
testing::AssertionResult showsTheProgram(const FakeProxy::Request &request, QColor colour, AppJourney::Desktop desktop,
                                         QImage *picture = nullptr);
// Waits until the desktop itself shows the native program in `colour` as much as showsTheProgram
// asks of the model's picture: drawn, where the compositor puts it.
testing::AssertionResult waitForTheProgram(AppJourney &journey, QColor colour, AppJourney::Desktop desktop, int timeoutMs = 30000);
} // namespace ModelPicture
