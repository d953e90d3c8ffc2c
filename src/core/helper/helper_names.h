#pragma once

// Names derived from the build's product word: the slug (also the URL
// scheme), the helper's loopback port and the helper service's names.

#include <QString>

namespace kestivo {

inline constexpr auto kProductWord = "Zuvi";
inline constexpr auto kDisplayName = "Kestivo";

/// The product word lower-cased with everything but a-z and 0-9 removed;
/// "zuvi" when that is empty or does not begin with a letter.
QString schemeFromAppNameEn(const QString& productWord = QLatin1String(kProductWord));
/// 47890 for "zuvi"; else 47000 + FNV-1a-32 of the slug's UTF-16 units mod 800.
quint16 helperPortForSlug(const QString& slug);
quint16 helperPort();
/// slug + "HelperService": the service's name.
QString appHelperService();
/// The display name reduced to A-Z, a-z, 0-9 when nothing but white space
/// and file-name punctuation is lost that way, else the product word; then
/// + "HelperService".
QString helperExeNameForAppName(const QString& displayName = QLatin1String(kDisplayName),
                                const QString& productWord = QLatin1String(kProductWord));
QString appHelperExeName();

} // namespace kestivo
