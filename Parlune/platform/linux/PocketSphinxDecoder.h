#pragma once

#include "platform/linux/PocketSphinxProtocol.h"

#include <QString>

#include <QtGlobal>
#include <atomic>
#include <sys/types.h>

// One PocketSphinx decoder over Debian's US-English model, run in a helper process of its own
// (`parlune-sphinx`, beside the program): the model is loaded by starting the helper and freed by
// ending it, so none of its million allocations ever touch the app's heap. Each call waits for the
// helper's answer; a helper that dies or stops answering is ended, the call fails, and the next
// load() starts a new one. Not re-entrant: use it from one thread at a time.
class PocketSphinxDecoder
{
public:
    // The model folder; PARLUNE_POCKETSPHINX_MODEL overrides the Debian location.
    static QString modelDir();
    // Whether the acoustic model, language model and dictionary are all there.
    static bool modelFilesPresent();
    // The helper program: PARLUNE_POCKETSPHINX_HELPER, else `parlune-sphinx` beside the running
    // program, else beside this library (the build folder, for a test program).
    static QString helperPath();
    // How long a call waits for the helper's answer before it takes the helper for hung.
    static constexpr int answerTimeoutMs = 60000;

    PocketSphinxDecoder();
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder &) = delete;
    PocketSphinxDecoder &operator=(const PocketSphinxDecoder &) = delete;

    // Loads the model (starts the helper, or a new one where the last has died); returns the
    // reason on failure (empty on success).
    QString load();
    // Any thread.
    bool isLoaded() const { return m_loaded; }
    // Frees the model (ends the helper); the next load() starts it again.
    void unload();

    // One utterance fed in pieces; `hypothesis()` may be asked between pieces. A whole
    // utterance fed at once normalises over all of it, which recognises clearly better.
    bool begin();
    bool feed(const qint16 *samples, qsizetype count, bool wholeUtterance = false);
    void end();
    // The words recognised so far, without fillers and silence marks.
    QString hypothesis();
    // Whether the decoder's voice-activity detector still hears speech in the audio fed last;
    // it holds on for about half a second after the speaker stops.
    bool inSpeech();

private:
    bool helperAlive();
    bool call(PocketSphinxProtocol::Op op, const void *data = nullptr, size_t size = 0, QString *text = nullptr);
    bool receive(PocketSphinxProtocol::Answer &answer, QString *text);
    void stop();

    pid_t m_process = -1;
    int m_socket = -1;
    bool m_inSpeech = false;
    std::atomic<bool> m_loaded = false;
};
