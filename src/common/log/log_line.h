#pragma once

// The layout of a log file line: "<time> [<TAG padded to 7>] [Kestivo] <message>".

#include "enum/enums.h"

#include <QString>

namespace kestivo {

/// The source field of the application's own lines.
inline const QString kLogSource = QStringLiteral("[Kestivo]");

/// "[APP    ]", "[INFO   ]", "[WARNING]": the tag text padded to 7 characters.
QString paddedTag(const QString& tag);
/// The padded tag of an application log level ("[DEBUG  ]" ... "[ERROR  ]").
QString levelTag(LogLevel level);
/// time + " " + tag + " [Kestivo] " + message.
QString logLine(const QString& tag, const QString& message);

} // namespace kestivo
