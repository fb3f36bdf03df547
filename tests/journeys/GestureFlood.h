#pragma once

#include <QString>

class AppJourney;

// A steady stream of gestures over the running app's socket, as a binding left on key repeat or a
// stuck script sends them: AI-command, pill and notch taps, and dictation presses and releases,
// in a fixed round, each stamped as it goes.
struct GestureFlood {
    int perSecond = 10;
    int seconds = 30;
    // SIGTERM to the app at this moment of the flood (ms from its start), as a session ending
    // while the gestures flow; the flood goes on until the app is gone. None when negative.
    qint64 terminateAtMs = -1;

    struct Result {
        int sent = 0;
        bool appRan = false; // the app was still running when the flood ended
        QString stopped;     // why it stopped early; empty when it ran its time
        bool terminated = false; // SIGTERM was sent
    };
    // Sends the flood to the journey's app over one connection, turning the event loop meanwhile;
    // it stops early when the app ends or the socket goes.
    Result sendTo(AppJourney &journey) const;
};
