#pragma once

// The sign-in page's title and subtitle as the build sets them: each a
// base64 (standard or URL-safe, padding optional) UTF-8 text in the build
// values; the first line counts, "{app}" becomes the display name, and an
// empty or undecodable value falls back to the localized default. A set
// value reads the same in every interface language, so a build that wants
// the title in the user's language leaves it empty.

#include <QString>

#include <optional>

namespace kestivo::account {

inline constexpr const char* kLoginTitleKey = "LOGIN_TITLE";
inline constexpr const char* kLoginSubtitleKey = "LOGIN_SUBTITLE";

std::optional<QString> decodeLoginCopy(const QString& encoded);
QString loginTitle(const QString& defaultText);
QString loginSubtitle(const QString& defaultText);

} // namespace kestivo::account
