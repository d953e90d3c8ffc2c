#pragma once

// The SHA-256 of a downloaded package, read as a stream in fixed blocks so
// that a package of any size costs the same little memory.

#include <QIODevice>
#include <QString>

#include <optional>

namespace kestivo {

/// Lower-case hex digest of what is left to read; none on a read error.
std::optional<QString> packageSha256(QIODevice& device);
/// True for exactly 64 hexadecimal digits (after trimming).
bool isSha256Hex(const QString& text);

} // namespace kestivo
