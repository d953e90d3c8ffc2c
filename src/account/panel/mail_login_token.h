#pragma once

// The one-time code of a mail-link sign-in, found in what the user pasted:
// the "verify" parameter of the mailed link, or the bare code.

#include <QString>

#include <optional>

namespace kestivo::account {

std::optional<QString> extractMailLoginToken(const QString& text);

} // namespace kestivo::account
