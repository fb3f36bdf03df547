#include "platform/TextRecognizer.h"

#include <mutex>

namespace {
std::mutex sharedMutex;
std::shared_ptr<TextRecognizer> sharedRecognizer;
} // namespace

void TextRecognizer::setShared(std::shared_ptr<TextRecognizer> recognizer)
{
    std::lock_guard lock(sharedMutex);
    sharedRecognizer = std::move(recognizer);
}

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    std::lock_guard lock(sharedMutex);
    return sharedRecognizer;
}
