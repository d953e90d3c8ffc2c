#pragma once

// The account layer's logging facade: forwards to the one installed logger
// (a ConsoleLogger at info until the root view installs a CaptureLogger).

#include "common/log/logger_interface.h"

#include <memory>

namespace kestivo {

class BoardLogger {
public:
    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message, const std::optional<LogError>& error = std::nullopt);
    static void error(const QString& message, const std::optional<LogError>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt);

    static std::shared_ptr<LoggerInterface> instance();
    /// Installs another logger; a null one restores the initial console logger.
    static void setInstance(std::shared_ptr<LoggerInterface> logger);
};

} // namespace kestivo
