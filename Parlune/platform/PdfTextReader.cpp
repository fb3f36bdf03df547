/*
 * Keeps the shared reader behind a mutex; callers get their own reference, which outlasts a later
 * setShared().
 */
#include "platform/PdfTextReader.h"

#include <mutex>

namespace {
std::mutex s_lock;
std::shared_ptr<PdfTextReader> s_shared;
} // namespace

void PdfTextReader::setShared(std::shared_ptr<PdfTextReader> reader)
{
    std::lock_guard guard(s_lock);
    s_shared = std::move(reader);
}

std::shared_ptr<PdfTextReader> PdfTextReader::shared()
{
    std::lock_guard guard(s_lock);
    return s_shared;
}
