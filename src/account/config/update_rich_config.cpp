/*
 * Reads the update section and answers two questions about it: which entry belongs to this
 * platform, and whether the section is meant for this brand. Platform keys are stored as written
 * and only brought to a common form during lookup, whereas brand names are normalised while
 * parsing. Both lookups compare against the constants below.
 */
#include "account/config/update_rich_config.h"

#include "account/config/document_fields.h"

namespace kestivo::account {

namespace {

// Has to be a form canonicalPlatform can return, since platformInfo compares its results with
// this.
constexpr auto kPlatform = "linux";
// Has to stay lower case, because fromJson lower-cases the brands it is compared with.
constexpr auto kBrand = "zuvi";

} // namespace

UpdatePlatformInfo UpdatePlatformInfo::fromJson(const Json& item)
{
    fields::requireObject(item, "update.latest[]");
    UpdatePlatformInfo info;
    info.version = fields::text(item, "version");
    info.url = fields::text(item, "url");
    info.force = fields::optionalBool(item, "force").value_or(false);
    const auto sha = fields::optionalText(item, "sha256");
    if (sha && !sha->trimmed().isEmpty())
        info.sha256 = *sha;
    return info;
}

QString UpdatePlatformInfo::toString() const
{
    // Tells only whether a checksum exists, not its value.
    return QStringLiteral("UpdatePlatformInfo(version: %1, force: %2, sha256: %3)")
        .arg(version, force ? QStringLiteral("true") : QStringLiteral("false"),
             sha256 ? QStringLiteral("[present]") : QStringLiteral("[missing]"));
}

// Folds the known aliases into one name each, ignoring case and outer blanks, so " Win64 " becomes
// "windows". An unknown name comes back trimmed and in lower case, which is how "Linux" matches
// without an alias of its own.
QString UpdateRichConfig::canonicalPlatform(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("win") || n == QLatin1String("win32") || n == QLatin1String("win64")
        || n == QLatin1String("windows"))
        return QStringLiteral("windows");
    if (n == QLatin1String("mac") || n == QLatin1String("osx") || n == QLatin1String("darwin")
        || n == QLatin1String("macos"))
        return QStringLiteral("macos");
    if (n == QLatin1String("android") || n == QLatin1String("apk"))
        return QStringLiteral("android");
    return n;
}

UpdateRichConfig UpdateRichConfig::fromJson(const Json& object)
{
    UpdateRichConfig config;
    if (const auto latest = fields::optionalObject(object, "latest")) {
        for (auto it = latest->begin(); it != latest->end(); ++it)
            config.latest.insert(QString::fromStdString(it.key()), UpdatePlatformInfo::fromJson(it.value()));
    }
    config.minVersion = fields::optionalText(object, "min_version");
    config.changelog = fields::optionalText(object, "changelog");
    if (const Json* onlyFor = fields::find(object, "only_for")) {
        // Accepts a single string as a list of one, so "Zuvi" ends up as the one brand "zuvi". A
        // value of another type becomes an empty list, which appliesTo takes as no restriction.
        Json items = onlyFor->is_string() ? Json::array({ *onlyFor }) : onlyFor->is_array() ? *onlyFor : Json::array();
        for (const auto& item : items) {
            if (!item.is_string())
                continue;
            const QString brand = item.get<QString>().trimmed();
            if (!brand.isEmpty())
                config.onlyFor << brand.toLower();
        }
    }
    return config;
}

std::optional<UpdatePlatformInfo> UpdateRichConfig::platformInfo() const
{
    // The exact key goes first, so "linux" wins even when "Linux" stands before it in the map.
    if (const auto* exact = latest.find(QString::fromLatin1(kPlatform)))
        return *exact;
    for (const auto& [name, info] : latest) {
        if (canonicalPlatform(name) == QLatin1String(kPlatform))
            return info;
    }
    return std::nullopt;
}

bool UpdateRichConfig::appliesTo() const
{
    return onlyFor.isEmpty() || onlyFor.contains(QString::fromLatin1(kBrand));
}

QString UpdateRichConfig::toString() const
{
    return QStringLiteral("UpdateRichConfig(platforms: %1, minVersion: %2)")
        .arg(latest.keys().join(QStringLiteral(", ")), minVersion.value_or(QStringLiteral("null")));
}

} // namespace kestivo::account
