#pragma once

#include <QString>

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

struct ps_decoder_s;

// One PocketSphinx decoder over Debian's US-English model. Not re-entrant: use it from one
// thread at a time.
class PocketSphinxDecoder
{
public:
    // The model folder; PARLUNE_POCKETSPHINX_MODEL overrides the Debian location.
    static QString modelDir();
    // Whether the acoustic model, language model and dictionary are all there.
    static bool modelFilesPresent();

    PocketSphinxDecoder();
    ~PocketSphinxDecoder();

    // Loads the model; returns the reason on failure (empty on success).
    QString load();
    // Any thread.
    bool isLoaded() const { return m_loaded; }
    // Frees the model (about 90 MB) and hands the memory back; the next load() reads it again.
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
    ps_decoder_s *m_decoder = nullptr;
    std::atomic<bool> m_loaded = false;
};
