/*
 * Runs dictation end to end on a real desktop: a sentence is made into a sound clip and played
 * while the shortcut is held, and the recognised text is pasted into a separate target program.
 * That program reports its text on standard output, which is how a dictation is seen to arrive.
 * Call unavailableReason() first, then setUp(), and dictate() only once setUp() has returned true.
 * Waiting is done by running the event loop, since the session and the target's output need it.
 */
#include "support/DictationHarness.h"

#include "dictation/SystemPaste.h"
#include "dictation/VoiceSession.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeDesktop.h"
#include "support/SpeechClip.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/recording/MicPermissionGate.h"
#include "voice/recording/WavRecorder.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>

#include <ctime>

namespace {
// Engine time added up since dictate() last set it to 0. It is global because the factory that
// makes the engines has no link to a harness, and atomic so that a transcription on another thread
// can add to it.
std::atomic<qint64> g_engineNs{0};

// Times every transcription of the engine it wraps.
class TimedEngine final : public SpeechEngine
{
public:
    explicit TimedEngine(std::unique_ptr<SpeechEngine> inner)
        : m_inner(std::move(inner))
    {
    }
    QString name() const override { return m_inner->name(); }
    void load(const LoadOptions &options) override { m_inner->load(options); }
    // The time is added after the wrapped engine returns, so a call that throws adds nothing.
    QList<Result> transcribe(const QString &path, const DecodingOptions &options) override
    {
        const qint64 start = DictationHarness::monotonicNs();
        QList<Result> result = m_inner->transcribe(path, options);
        g_engineNs += DictationHarness::monotonicNs() - start;
        return result;
    }

private:
    std::unique_ptr<SpeechEngine> m_inner;
};

} // namespace

qint64 DictationHarness::monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before the multiplication, so the product is computed in 64 bits: 2 s
    // and 5 ns give 2000000005. The target's time stamps are subtracted from this clock's values,
    // so they have to come from the same clock.
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Returns an empty string when nothing is lacking, otherwise the first lack found, in the order
// desktop, audio input, tools, target program.
QString DictationHarness::unavailableReason()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("needs the test desktop (scripts/with-test-services.sh)");
    if (QMediaDevices::defaultAudioInput().isNull())
        return QStringLiteral("no audio input (run inside scripts/with-test-services.sh)");
    for (const char *tool : {"xdotool", "paplay", "espeak-ng", "sox", "xclip"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            return QStringLiteral("missing ") + QString::fromUtf8(tool);
    }
    if (qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET"))
        return QStringLiteral("PARLUNE_PASTE_TARGET is not set (run through ctest)");
    return {};
}

DictationHarness::DictationHarness() = default;

DictationHarness::~DictationHarness()
{
    // SystemPaste and the session hold plain pointers to objects this harness owns, so both let go
    // of them before the members are destroyed.
    SystemPaste::install(nullptr);
    m_session.reset();
    if (m_target) {
        m_target->kill();
        m_target->waitForFinished(3000);
    }
}

qint64 DictationHarness::targetPid() const
{
    // Also 0 once the target has ended, because QProcess has no id for a process that is not
    // running.
    return m_target ? m_target->processId() : 0;
}

// On false, *error holds the reason; it is written without a check, so it must not be null.
bool DictationHarness::setUp(QString *error)
{
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    // Set before the session is made, so that the engine it loads is wrapped in the timer.
    SpeechEngine::setDefaultFactory([] { return std::make_unique<TimedEngine>(std::make_unique<PocketSphinxEngine>()); });
    SpeechRecognizer::setSharedService(std::make_shared<PocketSphinxRecognizer::Service>());

    m_keys = std::make_unique<XInputKeyEventSource>();
    m_frontmost = std::make_unique<X11FrontmostApplication>();
    m_pasteKeys = std::make_unique<X11PasteKeystroke>();
    m_pill = std::make_unique<FakePillPresenter>();
    SystemPaste::install(m_pasteKeys.get());
    m_session = std::make_unique<VoiceSession>(m_pill.get(), m_pill->model(), nullptr,
                                               VoiceSession::Services{m_keys.get(), m_frontmost.get()});
    LocalWhisperClient *whisper = m_session->localWhisper();
    EventLoop::await(whisper->ensureLoaded(), 120000);
    if (whisper->status().kind != LocalWhisperClient::Status::Kind::Ready) {
        *error = QStringLiteral("engine did not load: ") + whisper->statusText();
        return false;
    }

    m_target = std::make_unique<QProcess>();
    QObject::connect(m_target.get(), &QProcess::readyReadStandardOutput, [this] { readTarget(); });
    m_target->start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    // The flag is set by readTarget() when the line READY arrives, which can happen only while the
    // event loop runs.
    if (!EventLoop::runUntil([&] { return m_targetReady; }, 20000)) {
        *error = QStringLiteral("the target window did not start");
        return false;
    }
    // The window manager gives the new window the focus; make sure it is the active one.
    const bool active = EventLoop::runUntil(
        [&] {
            // Asks the same object the session was given, so the session sees the target in front
            // as well. Until then each round requests the activation again, as the window may not
            // have been there to find the first time.
            const auto app = m_frontmost->frontmost();
            if (app && app->pid == targetPid())
                return true;
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(targetPid()),
                                            QStringLiteral("windowactivate")});
            EventLoop::runFor(100);
            return false;
        },
        20000);
    if (!active) {
        *error = QStringLiteral("the target window never became active");
        return false;
    }
    return true;
}

void DictationHarness::readTarget()
{
    m_targetBuffer += m_target->readAllStandardOutput();
    qsizetype newline;
    // Output arrives in arbitrary pieces: complete lines are taken and a partial one stays in the
    // buffer for the next read.
    while ((newline = m_targetBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_targetBuffer.left(newline);
        m_targetBuffer.remove(0, newline + 1);
        if (line == "READY") {
            m_targetReady = true;
        } else if (line.startsWith("TEXT ")) {
            // "TEXT 123 hello world" gives the time 123 and the text "hello world", since only the
            // first space separates. "TEXT 123" gives an empty text.
            const QByteArray rest = line.mid(5);
            const qsizetype space = rest.indexOf(' ');
            m_targetTextNs = rest.left(space < 0 ? rest.size() : space).toLongLong();
            m_targetText = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        }
    }
}

DictationHarness::Result DictationHarness::dictate(const QString &sentence)
{
    Result result;
    const QString clip = m_dir.filePath(QStringLiteral("sentence.wav"));
    QString clipError;
    if (!SpeechClip::make(sentence, clip, 130, &clipError)) {
        result.error = clipError;
        return result;
    }
    // Arrival is recognised by a change from this text. The result then holds the target's whole
    // text, not the difference.
    const QString textBefore = m_targetText;

    // xdotool presses the left modifiers.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("Alt_L")});
    const bool recording = EventLoop::runUntil(
        [&] { return m_session->capture()->recorder() && m_session->capture()->recorder()->isRecording(); }, 20000);
    if (!recording) {
        // Without this the modifiers would stay pressed on the desktop after the early return.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L")});
        result.error = QStringLiteral("holding Control+Option did not start a recording");
        return result;
    }
    EventLoop::runFor(300);
    // A failure here does not return, because the keys are still down. The error is kept, and it
    // makes the result not ok at the end even if text arrives.
    if (!runTool(QStringLiteral("paplay"), {clip}, 60000))
        result.error = QStringLiteral("paplay failed");
    EventLoop::runFor(400);

    // Reset just before the release, so that engine work done while the keys were held is not
    // counted.
    g_engineNs = 0;
    qint64 releaseNs = 0;
    // Connected before the keys go up, because runTool() runs the event loop and the state may
    // change during it. Only the first change to Transcribing is timed. The lambda refers to local
    // variables, so it is disconnected before the function returns.
    QMetaObject::Connection transcribing = QObject::connect(m_pill->model(), &PillModel::voiceStateChanged, [&] {
        if (!releaseNs && m_pill->model()->voiceState().kind == VoiceUIState::Kind::Transcribing)
            releaseNs = monotonicNs();
    });
    runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_L"), QStringLiteral("Alt_L")});
    const bool typed = EventLoop::runUntil([&] { return m_targetText != textBefore; }, 90000);
    QObject::disconnect(transcribing);
    result.typed = m_targetText;
    if (!typed) {
        result.error = QStringLiteral("no text reached the target");
        return result;
    }
    result.ok = result.error.isEmpty();
    // Ends at the time stamp the target sent, so the delay until the harness notices the text is
    // left out. Nanoseconds become milliseconds: 1500000000 gives 1500.
    result.releaseToTextMs = (m_targetTextNs - releaseNs) / 1e6;
    result.engineMs = g_engineNs / 1e6;
    return result;
}
