#include "common/log/common_print.h"

#include "common/log/file_log_sink.h"
#include "common/log/in_app_log.h"
#include "common/log/log_line.h"
#include "common/log/log_sanitizer.h"

namespace kestivo {

void CommonPrint::log(const QString& message) const noexcept
{
    try {
        auto& sink = m_sink ? *m_sink : FileLogSink::instance();
        static const QString appTag = paddedTag(QStringLiteral("APP"));
        sink.write(logLine(appTag, message));
    } catch (...) {
        // The log file failing has nowhere to be told; the in-app entry below still happens.
    }
    try {
        if (isAppReady())
            addInAppLog(LogLevel::app, kLogSource + u' ' + scrubForLog(message));
    } catch (...) {
        // The in-app log failing has nowhere to be told; the file line is already written.
    }
}

const CommonPrint& commonPrint()
{
    static const CommonPrint instance;
    return instance;
}

} // namespace kestivo
