#pragma once

#include <cstdint>

// What TesseractTextRecognizer and its helper process (`parlune-ocr`) say to each other over the
// socket the helper has as descriptor 3. Both ends run on this machine, so numbers go in its own
// byte order.
//
// `parlune-ocr ENGINES IDLE-MS` loads that many engines side by side and answers once (with the
// number loaded); after that every request gets one answer, and the helper ends when none came for
// IDLE-MS or the app closed its end.
namespace TesseractProtocol {

enum class Op : std::uint8_t {
    FindLines = 'f', // the picture; answered with the lines' boxes
    ReadLines = 'r', // the picture and the boxes to read; answered with one text per box
    Ping = 'p',      // answered at once
};

// A box in pixels, the origin at the top left; right and bottom lie just outside it.
struct Box {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Followed by width × height bytes of 8-bit grey, row after row without padding (none for a
// ping), then `boxes` boxes.
struct Request {
    Op op;
    std::uint8_t reserved[3];
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t boxes;
};

enum class Status : std::uint8_t {
    Ok = 0,
    NoLanguageData = 1, // the engines did not load
    BadRequest = 2,     // a request the helper does not take; it exits after answering
};

// Followed by `size` bytes: `count` boxes for FindLines, or `count` texts for ReadLines, each a
// 32-bit length and that many bytes of UTF-8.
struct Answer {
    Status status;
    std::uint8_t reserved[3];
    std::uint32_t engines; // the engines loaded
    std::uint32_t count;
    std::uint32_t size;
};

// Bounds both ends hold a message to.
inline constexpr std::uint32_t maxSide = 16384;
inline constexpr std::uint32_t maxPixels = 64u << 20;
inline constexpr std::uint32_t maxBoxes = 1u << 16;
inline constexpr std::uint32_t maxAnswerBytes = 64u << 20;
inline constexpr int maxEngines = 16;

} // namespace TesseractProtocol
