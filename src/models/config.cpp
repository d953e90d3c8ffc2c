/*
 * Holds the default lists of the settings document, its tolerant readers and the lookups over its
 * records. Reading a stored document starts in compatibleFromJson, which rearranges old keys on a
 * copy and then hands it to the generated reader. The lookups return copies or nothing, so a stale
 * id or an unmatched name is an ordinary result.
 */
#include "models/config.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestivo {

namespace config_defaults {

const QStringList& bypassDomain()
{
    // The 172 patterns together cover the private range 172.16 to 172.31, with "172.2*" standing
    // for 172.20 to 172.29.
    static const QStringList list {
        QStringLiteral("*zhihu.com"),     QStringLiteral("*zhimg.com"),
        QStringLiteral("*jd.com"),        QStringLiteral("100ime-iat-api.xfyun.cn"),
        QStringLiteral("*360buyimg.com"), QStringLiteral("localhost"),
        QStringLiteral("*.local"),        QStringLiteral("127.*"),
        QStringLiteral("10.*"),           QStringLiteral("172.16.*"),
        QStringLiteral("172.17.*"),       QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"),       QStringLiteral("172.2*"),
        QStringLiteral("172.30.*"),       QStringLiteral("172.31.*"),
        QStringLiteral("192.168.*"),
    };
    return list;
}

const QList<qint64>& primaryColors()
{
    // With full alpha in the top byte these values exceed a signed 32-bit integer, hence qint64.
    static const QList<qint64> colors { 0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC,
                                        0xFFABD397, 0xFFD8C0C3, 0xFF665390 };
    return colors;
}

} // namespace config_defaults

AppSettingProps AppSettingProps::safeFromJson(const std::optional<Json>& j)
{
    if (!j || j->is_null())
        return AppSettingProps {};
    // Unlike the theme reader below, nothing is caught here, so the caller sees the failure.
    return fromJson(*j);
}

ThemeProps ThemeProps::safeFromJson(const std::optional<Json>& j)
{
    if (!j || j->is_null())
        return defaultThemeProps;
    try {
        return fromJson(*j);
    } catch (const std::exception&) {
        return defaultThemeProps;
    }
}

std::optional<QString> ProxiesStyle::iconFor(const QString& groupName) const
{
    for (const auto& [pattern, icon] : iconMap.entries()) {
        const QRegularExpression expression(pattern);
        // The search is unanchored: the pattern "HK" also matches "HK-01". Entry order decides
        // between several matches.
        if (expression.isValid() && expression.match(groupName).hasMatch())
            return icon;
    }
    return std::nullopt;
}

std::optional<Script> ScriptProps::currentScript() const
{
    if (!currentId)
        return std::nullopt;
    const auto it = std::find_if(scripts.begin(), scripts.end(), [&](const Script& s) { return s.id == *currentId; });
    return it == scripts.end() ? std::nullopt : std::optional<Script>(*it);
}

std::optional<QString> ScriptProps::realId() const
{
    // An id left over from a removed script gives none instead of a dangling id.
    return currentScript() ? currentId : std::nullopt;
}

Config Config::compatibleFromJson(const Json& document)
{
    Json migrated = document;
    try {
        if (migrated.is_object() && migrated.contains("accessControl") && !migrated["accessControl"].is_null()) {
            Json& accessControl = migrated["accessControl"];
            const auto flag = migrated.find("isAccessControl");
            // A missing flag is written as null, not as false.
            accessControl["enable"] = flag == migrated.end() ? Json() : *flag;
            // The settings move only when vpnProps is already present, and they replace any
            // accessControl it holds. Using find adds no key to the top-level object, so the
            // accessControl reference stays valid.
            const auto vpn = migrated.find("vpnProps");
            if (vpn != migrated.end() && !vpn->is_null())
                (*vpn)["accessControl"] = accessControl;
        }
    } catch (const std::exception&) {
        // A legacy value of an unexpected kind is left behind; the rest reads as usual.
    }
    // Outside the try block, so a document that does not read still fails for the caller.
    return fromJson(migrated);
}

std::optional<Profile> Config::currentProfile() const
{
    return getProfile(profiles, currentProfileId);
}

} // namespace kestivo
