#include "platform/SpeechRecognizer.h"

namespace {
std::shared_ptr<SpeechRecognizer::Service> &service()
{
    static std::shared_ptr<SpeechRecognizer::Service> instance;
    return instance;
}
} // namespace

void SpeechRecognizer::setSharedService(std::shared_ptr<Service> replacement)
{
    service() = std::move(replacement);
}

std::shared_ptr<SpeechRecognizer::Service> SpeechRecognizer::sharedService()
{
    return service();
}
