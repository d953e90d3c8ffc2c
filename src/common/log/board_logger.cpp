/*
 * Keeps one shared logger behind a mutex and passes every static logging call to whichever logger
 * is installed at that moment, swallowing what it throws.
 */
#include "common/log/board_logger.h"

#include "common/log/console_logger.h"

#include <QMutex>

namespace kestivo {

namespace {

QMutex loggerMutex;

// Callers hold loggerMutex: the reference is to the shared pointer itself, which setInstance may
// replace.
std::shared_ptr<LoggerInterface>& slot()
{
    static std::shared_ptr<LoggerInterface> logger = std::make_shared<ConsoleLogger>(LoggerLevel::info);
    return logger;
}

template <typename Fn> void forward(Fn&& fn) noexcept
{
    try {
        // The pointer is copied under the lock and used after its release, so a logger that itself
        // logs through BoardLogger does not deadlock on the mutex, and one replaced meanwhile
        // lives until this call ends.
        const auto logger = BoardLogger::instance();
        if (logger)
            fn(*logger);
    } catch (...) {
        // A failing logger has nowhere to tell of it, and logging never throws to its caller.
    }
}

} // namespace

std::shared_ptr<LoggerInterface> BoardLogger::instance()
{
    QMutexLocker lock(&loggerMutex);
    return slot();
}

void BoardLogger::setInstance(std::shared_ptr<LoggerInterface> logger)
{
    QMutexLocker lock(&loggerMutex);
    slot() = logger ? std::move(logger) : std::make_shared<ConsoleLogger>(LoggerLevel::info);
}

void BoardLogger::debug(const QString& message)
{
    forward([&](LoggerInterface& logger) { logger.debug(message); });
}

void BoardLogger::info(const QString& message)
{
    forward([&](LoggerInterface& logger) { logger.info(message); });
}

void BoardLogger::warning(const QString& message, const std::optional<LogError>& error)
{
    forward([&](LoggerInterface& logger) { logger.warning(message, error); });
}

void BoardLogger::error(const QString& message, const std::optional<LogError>& error,
                        const std::optional<QString>& stackTrace)
{
    forward([&](LoggerInterface& logger) { logger.error(message, error, stackTrace); });
}

} // namespace kestivo
