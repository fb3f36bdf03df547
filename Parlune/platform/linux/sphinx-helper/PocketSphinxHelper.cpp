// `parlune-sphinx HMM LM DICT`: one PocketSphinx decoder in a process of its own, driven by
// PocketSphinxDecoder over the socket it has as descriptor 3 (PocketSphinxProtocol.h).
//
// Loading the model makes over a million small allocations (about 170 MB at its peak). Made in the
// app, they left its heap fragmented after every dictation: what the app allocated meanwhile sat
// between the model's pieces and kept their pages when the model went. Here the model lives and
// dies with this process. No Qt and none of the app's libraries, so it starts in milliseconds.
#include "platform/linux/PocketSphinxProtocol.h"

#include <pocketsphinx.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace PocketSphinxProtocol;

constexpr int kSocket = socketDescriptor;

bool readAll(void *into, size_t size)
{
    auto *at = static_cast<char *>(into);
    while (size > 0) {
        const ssize_t got = ::read(kSocket, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(const void *from, size_t size)
{
    const auto *at = static_cast<const char *>(from);
    while (size > 0) {
        const ssize_t put = ::write(kSocket, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= size_t(put);
    }
    return true;
}

bool answer(Status status, bool inSpeech = false, const std::string &text = {})
{
    Answer head{};
    head.status = status;
    head.inSpeech = inSpeech ? 1 : 0;
    head.size = std::uint32_t(text.size());
    return writeAll(&head, sizeof head) && writeAll(text.data(), text.size());
}

} // namespace

int main(int argc, char **argv)
{
    // A write to an app that went away fails instead of killing us silently mid-answer.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 4) {
        std::fprintf(stderr, "usage: parlune-sphinx ACOUSTIC-MODEL LANGUAGE-MODEL DICTIONARY (run by Parlune, socket on descriptor 3)\n");
        return 2;
    }
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", argv[1], "-lm", argv[2], "-dict", argv[3], "-logfn",
                                   "/dev/null", nullptr);
    if (!config) {
        answer(Status::BadConfiguration);
        return 1;
    }
    ps_decoder_t *decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder) {
        answer(Status::NoModel);
        return 1;
    }
    if (!answer(Status::Ok))
        return 1;

    std::vector<std::int16_t> samples;
    Request request{};
    // The app closing its end is the way to stop: the model is not freed, the process just goes.
    while (readAll(&request, sizeof request)) {
        if (request.size > maxRequestBytes || request.size % 2 != 0) {
            answer(Status::BadRequest);
            return 1;
        }
        samples.resize(request.size / 2);
        if (!readAll(samples.data(), request.size))
            return 1;
        bool ok = true;
        std::string text;
        switch (request.op) {
        case Op::Begin:
            ok = ps_start_utt(decoder) >= 0;
            break;
        case Op::Feed:
        case Op::FeedWhole:
            ok = ps_process_raw(decoder, samples.data(), samples.size(), FALSE, request.op == Op::FeedWhole ? TRUE : FALSE) >= 0;
            break;
        case Op::End:
            ok = ps_end_utt(decoder) >= 0;
            break;
        case Op::Ping:
            break;
        case Op::Hypothesis: {
            int32 score = 0;
            if (const char *hypothesis = ps_get_hyp(decoder, &score))
                text = hypothesis;
            break;
        }
        default:
            answer(Status::BadRequest);
            return 1;
        }
        if (!answer(ok ? Status::Ok : Status::Failed, ps_get_in_speech(decoder) != 0, text))
            return 1;
    }
    return 0;
}
