/*
 * Puts the tag in front of the message and passes it to the BoardLogger function of the same
 * level; error and stack trace go on unchanged, so only the message text differs.
 */
#include "common/log/file_logger.h"

#include "common/log/board_logger.h"

namespace kestivo {

void FileLogger::debug(const QString& message) const
{
    BoardLogger::debug(prefixed(message));
}

void FileLogger::info(const QString& message) const
{
    BoardLogger::info(prefixed(message));
}

void FileLogger::warning(const QString& message, const std::optional<LogError>& error) const
{
    BoardLogger::warning(prefixed(message), error);
}

void FileLogger::error(const QString& message, const std::optional<LogError>& error,
                       const std::optional<QString>& stackTrace) const
{
    BoardLogger::error(prefixed(message), error, stackTrace);
}

} // namespace kestivo
