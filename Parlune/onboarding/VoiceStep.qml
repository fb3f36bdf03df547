import QtQuick

// The microphone and speech-recognition permissions.
PermissionLayout {
    required property var onboarding

    eyebrow: "PERMISSION · VOICE"
    titleLead: "Talk to "
    titleAccent: "Parlune."
    bullets: [
        "Microphone — captures your voice when you press or hold a shortcut key.",
        "Speech recognition — turns what you say into text on this computer.",
        "Nothing is recorded. Audio never leaves your computer.",
        onboarding.speechModelNote
    ]
    granted: onboarding.microphoneGranted && onboarding.speechGranted
    granularDots: [
        { name: "MICROPHONE", granted: onboarding.microphoneGranted },
        { name: "SPEECH", granted: onboarding.speechGranted }
    ]
    onAllow: onboarding.requestVoice()
}
