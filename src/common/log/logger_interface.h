#pragma once

// The account layer's logger: four levels, each with an optional error object
// and an optional stack trace. Implementations never throw.

#include "common/log/log_error.h"

#include <QString>

#include <optional>

namespace kestivo {

class LoggerInterface {
public:
    virtual ~LoggerInterface() = default;
    virtual void debug(const QString& message, const std::optional<LogError>& error = std::nullopt,
                       const std::optional<QString>& stackTrace = std::nullopt)
        = 0;
    virtual void info(const QString& message, const std::optional<LogError>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt)
        = 0;
    virtual void warning(const QString& message, const std::optional<LogError>& error = std::nullopt,
                         const std::optional<QString>& stackTrace = std::nullopt)
        = 0;
    virtual void error(const QString& message, const std::optional<LogError>& error = std::nullopt,
                       const std::optional<QString>& stackTrace = std::nullopt)
        = 0;
};

} // namespace kestivo
