/*
 * Connects the SDK's static hooks to the application: messages are scrubbed, then written to the
 * file log by level, and requests can ask for the current content language.
 */
#include "boardsdk/sdk_log_hooks.h"

#include "boardsdk/http_service.h"
#include "boardsdk/sdk_logger.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "l10n/panel_content_language.h"

namespace kestivo::boardsdk {

void installSdkLogHooks()
{
    SdkLogger::scrubber = [](const QString& message) -> std::optional<QString> { return scrubForLog(message); };
    SdkLogger::sink = [](int level, const QString& message, const std::optional<QString>& error,
                         const std::optional<QString>& stackTrace) {
        // Built when the first line arrives and reused for later ones.
        static const FileLogger log(QStringLiteral("SDK"));
        // SdkLogger::log scrubs only the message, so the error text has to be scrubbed here.
        const auto logError = error ? std::optional<LogError>(LogError::fromText(scrubForLog(*error))) : std::nullopt;
        if (level >= SdkLogger::kError)
            log.error(message, logError, stackTrace);
        else if (level >= SdkLogger::kWarning)
            log.warning(message, logError);
        else if (level >= SdkLogger::kInfo)
            log.info(withLoggedError(message, logError));
    };
    HttpService::contentLanguage = []() -> std::optional<QString> { return currentPanelContentLanguage(); };
}

} // namespace kestivo::boardsdk
