/*
 * Turns an app's name into a letter avatar and vets its download address. The trimmed name hashes
 * to a hue that fill and ink share; only their lightness depends on the theme.
 */
#include "views/home/app_avatar.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace kestivo {

int appAvatarHue(const QString& trimmedName)
{
    // FNV-1a over the UTF-8 bytes: qHash is seeded per process.
    std::uint32_t hash = 2166136261u;
    for (const char byte : trimmedName.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    // Widened to 64 bits before abs, because the magnitude of the lowest 32-bit value does not fit
    // in 32 bits.
    return static_cast<int>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(hash))) % 360);
}

AppAvatar appAvatar(const QString& name, bool dark)
{
    const QString trimmed = name.trimmed();
    AppAvatar avatar;
    if (trimmed.isEmpty())
        return avatar;
    // Taken as a whole code point, so an emoji is not cut into half a surrogate pair.
    const char32_t first = trimmed.toUcs4().constFirst();
    avatar.initial = QString::fromUcs4(&first, 1).toUpper();
    const qreal hue = appAvatarHue(trimmed) / 360.0;
    avatar.fill = QColor::fromHslF(hue, 0.45, dark ? 0.30 : 0.86);
    avatar.ink = QColor::fromHslF(hue, 0.65, dark ? 0.85 : 0.28);
    return avatar;
}

bool isAppDownloadUrl(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace kestivo
