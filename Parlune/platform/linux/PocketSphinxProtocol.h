#pragma once

#include <cstdint>

// What PocketSphinxDecoder and its helper process (`parlune-sphinx`) say to each other over the
// socket the helper has as descriptor 3. Both ends run on this machine, so numbers go in its own
// byte order.
//
// The helper loads the model named on its command line (acoustic model, language model,
// dictionary) and answers once; after that every request gets one answer. A request is a
// header and `size` bytes; an answer a header and `size` bytes of UTF-8.
namespace PocketSphinxProtocol {

inline constexpr int socketDescriptor = 3;

enum class Op : std::uint8_t {
    Begin = 'b',
    Feed = 'f',      // 16-bit mono samples at 16 kHz, one utterance piece
    FeedWhole = 'w', // the same, the whole utterance at once
    End = 'e',
    Hypothesis = 'h',
    Ping = 'p',      // answered at once
};

struct Request {
    Op op;
    std::uint8_t reserved[3];
    std::uint32_t size;
};

// What a failed load or request was.
enum class Status : std::uint8_t {
    Ok = 0,
    Failed = 1,          // the decoder refused the request
    BadConfiguration = 2, // the model's configuration was rejected
    NoModel = 3,         // the model did not load
    BadRequest = 4,      // a request the helper does not know; it exits after answering
};

struct Answer {
    Status status;
    std::uint8_t inSpeech; // after a feed: the voice-activity detector still hears speech
    std::uint8_t reserved[2];
    std::uint32_t size;    // bytes of text that follow (the hypothesis)
};

// Upper bound of one request's audio: ten minutes at 16 kHz.
inline constexpr std::uint32_t maxRequestBytes = 10u * 60u * 16000u * 2u;

} // namespace PocketSphinxProtocol
