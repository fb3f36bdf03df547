/*
 * Turns a captured exception into text by rethrowing it and letting the first matching handler
 * supply the message; null gives an empty string, unknown types a fixed text.
 */
#include "voice/providers/RerozTranscriptionProvider.h"

#include "app/cloud/NetworkError.h"

QString RerozTranscriptionProvider::describe(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const RerozTranscriptionError &e) {
        return e.localizedDescription();
    } catch (const NetworkError &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}
