#pragma once

// Secrets kept as preference text (the remembered password while the secure
// store is down, the cached account records): written in the per-user
// protected form, read back from it or from the older "obf:" form ("obf:"
// and base64 of the UTF-8 bytes XORed with the built-in 16-byte mask).

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

QCoro::Task<QString> protectText(QString plain);

/// The plain text of a value in the protected or the older form; none for a
/// value in neither form or one that does not unprotect.
QCoro::Task<std::optional<QString>> unprotectText(QString stored);

/// The older form only; none when the mask is not configured or the value
/// does not decode to UTF-8.
std::optional<QString> readLegacyObfText(const QString& stored);

} // namespace kestivo
