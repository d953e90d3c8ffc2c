/*
 * Takes locale names apart by the position of their first separator and rebuilds them in the forms
 * catalogues may be registered under. verify combines these steps into an ordered list of
 * candidates and returns the first one the caller knows.
 */
#include "l10n/locale_names.h"

#include <QHash>

namespace kestivo {

namespace {

/// Index of a "-" or "_" at position 2 or 3, or -1.
qsizetype separatorIndex(const QString& name)
{
    // Language codes have two or three letters: "zh_CN" gives 2, "fil_PH" gives 3. The size test
    // keeps the index in range.
    for (qsizetype i : { 2, 3 }) {
        if (name.size() > i && (name[i] == u'-' || name[i] == u'_'))
            return i;
    }
    return -1;
}

QString regionForm(const QString& region)
{
    // "cn" becomes "CN", while "Hans_CN" is too long to be a bare region and keeps its case.
    return region.size() < 4 ? region.toUpper() : region;
}

} // namespace

QString LocaleNames::canonical(const QString& name)
{
    if (name == u"C")
        return QStringLiteral("en_ISO");
    if (name.size() <= 4)
        return name;
    const auto at = separatorIndex(name);
    if (at < 0)
        return name;
    return name.left(at) + u'_' + regionForm(name.mid(at + 1));
}

QString LocaleNames::nameOf(const LocaleTag& locale)
{
    // Without a country the script is dropped as well: zh with Hans gives "zh".
    if (!locale.countryCode || locale.countryCode->isEmpty())
        return locale.languageCode;
    QStringList parts { locale.languageCode };
    if (locale.scriptCode && !locale.scriptCode->isEmpty())
        parts << *locale.scriptCode;
    parts << *locale.countryCode;
    return parts.join(u'_');
}

std::optional<QString> LocaleNames::languageAndRegion(const QString& name)
{
    if (name.size() <= 9)
        return std::nullopt;
    const auto at = separatorIndex(name);
    if (at < 0)
        return std::nullopt;
    const auto rest = name.mid(at + 1);
    // For "zh_Hans_CN" rest is "Hans_CN": a four-letter script, a separator at index 4 and the
    // region from index 5. The size test ensures that a region follows.
    if (rest.size() <= 5 || (rest[4] != u'-' && rest[4] != u'_'))
        return std::nullopt;
    return name.left(at) + u'_' + regionForm(rest.mid(5));
}

QString LocaleNames::languageOnly(const QString& name)
{
    // The language subtag "in" was once written as the whole word "invalid"
    // by callers that had no locale; it is read as that code.
    if (name == u"invalid")
        return QStringLiteral("in");
    const auto at = separatorIndex(name);
    if (at >= 0)
        return name.left(at).toLower();
    // Without a separator only a name of up to three letters is taken as a language code; a longer
    // one is returned unchanged.
    return name.size() <= 3 ? name.toLower() : name;
}

QString LocaleNames::withdrawnTwin(const QString& name)
{
    static const QHash<QString, QString> twins {
        { "iw", "he" }, { "he", "iw" }, { "fil", "tl" }, { "tl", "fil" },
        { "id", "in" }, { "in", "id" }, { "no", "nb" },  { "nb", "no" },
    };
    return twins.value(name, name);
}

std::optional<QString> LocaleNames::verify(const QString& name, const std::function<bool(const QString&)>& isKnown)
{
    const auto canonicalName = canonical(name);
    const auto language = languageOnly(name);
    QStringList candidates { name, canonicalName };
    if (const auto pair = languageAndRegion(name))
        candidates << *pair;
    // "zh_TW" yields "zh_TW", "zh" and "fallback", some of them repeated, so with only "zh_CN"
    // known the result is none. Repeats merely ask isKnown again.
    candidates << language << withdrawnTwin(name) << withdrawnTwin(language) << withdrawnTwin(canonicalName)
               << QStringLiteral("fallback");
    for (const auto& candidate : candidates) {
        if (isKnown(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace kestivo
