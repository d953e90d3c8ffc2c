#pragma once

// The SDK's only logging channel. The application installs the sink and the
// scrubber; without a sink nothing is logged and the scrubber is not called.

#include <QString>

#include <functional>
#include <optional>

namespace kestivo::boardsdk {

class SdkLogger {
public:
    static constexpr int kDebug = 500;
    static constexpr int kInfo = 800;
    static constexpr int kWarning = 900;
    static constexpr int kError = 1000;

    using Sink = std::function<void(int level, const QString& message, const std::optional<QString>& error,
                                    const std::optional<QString>& stackTrace)>;
    using Scrubber = std::function<std::optional<QString>(const QString&)>;

    static Sink sink;
    static Scrubber scrubber;

    static void d(const QString& message);
    static void i(const QString& message);
    static void w(const QString& message);
    static void e(const QString& message, const std::optional<QString>& error = std::nullopt,
                  const std::optional<QString>& stackTrace = std::nullopt);

    static void log(int level, const QString& message, const std::optional<QString>& error = std::nullopt,
                    const std::optional<QString>& stackTrace = std::nullopt);
};

} // namespace kestivo::boardsdk
