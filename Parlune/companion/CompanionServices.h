#pragma once

#include "companion/voice/CompanionScreenCaptureUtility.h"
#include "companion/voice/DictationAudioInput.h"
#include "platform/AudioClipPlayer.h"
#include "platform/SpeechRecognizer.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AccessibilityTrust;
class CompanionOverlay;
class KeyEventSource;
class MicrophoneAccess;
class RerozTranscriptionProvider;
class Scheduler;
class ScreenGrabber;

// What the companion's own voice turn and permission checks need from the platform and the
// outside services. Every member may stay empty: the companion then uses the process's shared
// service, or does without (no key source: the shortcut cannot be heard; no overlay: nothing
// is drawn).
struct CompanionServices {
    KeyEventSource *keys = nullptr;
    AccessibilityTrust *accessibility = nullptr;
    std::shared_ptr<MicrophoneAccess> microphone;
    std::shared_ptr<SpeechRecognizer::Service> speech;
    ScreenGrabber *screenGrabber = nullptr; // none: ScreenGrabber::shared()
    std::function<std::unique_ptr<RerozTranscriptionProvider>()> makeProvider;
    DictationAudioInput::Factory makeAudioInput;
    AudioClipPlayer::Factory makePlayer;
    std::function<std::unique_ptr<CompanionOverlay>()> makeOverlay;
    // Every display, labelled, the pointer's first; none: the grabber through CompanionScreenCaptureUtility.
    std::function<QCoro::Task<QList<CompanionScreenCapture>>()> captureScreens;
    QString chatURL;      // empty: the built-in proxy origin + "/chat"
    QString ttsURL;       // empty: the built-in proxy origin + "/tts"
    QUrl signupFormURL;   // empty: the build setting
    QString resourcesDir; // empty: the build setting (holds the onboarding music "ff.mp3")
    Scheduler *scheduler = nullptr; // the music's timers; none: the event loop's own
    // Whether the app itself runs beside the companion: its dictation owns the same chord then.
    std::function<bool()> appIsRunning;
};
