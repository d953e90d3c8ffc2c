/*
 * Passes log lines from the SDK to a sink installed from outside. The four level methods all end
 * in log, which scrubs the message and then calls the sink.
 */
#include "boardsdk/sdk_logger.h"

namespace kestivo::boardsdk {

SdkLogger::Sink SdkLogger::sink;
SdkLogger::Scrubber SdkLogger::scrubber;

void SdkLogger::d(const QString& message)
{
    log(kDebug, message);
}
void SdkLogger::i(const QString& message)
{
    log(kInfo, message);
}
void SdkLogger::w(const QString& message)
{
    log(kWarning, message);
}
void SdkLogger::e(const QString& message, const std::optional<QString>& error, const std::optional<QString>& stackTrace)
{
    log(kError, message, error, stackTrace);
}

void SdkLogger::log(int level, const QString& message, const std::optional<QString>& error,
                    const std::optional<QString>& stackTrace)
{
    // Calling an empty std::function would throw.
    if (!sink)
        return;
    QString text = message;
    if (scrubber) {
        // None from the scrubber leaves the message as it was.
        if (auto scrubbed = scrubber(message))
            text = *scrubbed;
    }
    try {
        sink(level, text, error, stackTrace);
    } catch (...) {
        // A broken sink has nowhere to tell of it, and must never break a request.
    }
}

} // namespace kestivo::boardsdk
