#pragma once

// Locale-name rules of the message lookup: the canonical form of a name and
// the chain of fallback candidates by which a name finds a known catalogue.
// Written out here rather than taken from QLocale, whose names do not follow
// these rules ("zh" alone or "zh_TW" must reach no catalogue at all).

#include "common/utils.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class LocaleNames {
public:
    /// "zh-cn" -> "zh_CN", "en_us" -> "en_US", "zh_Hans_CN" stays; names of four
    /// characters or fewer stay, except "C" which becomes "en_ISO".
    static QString canonical(const QString& name);

    /// The name a locale loads under: the language alone when there is no
    /// country, else language, script and country joined by "_".
    static QString nameOf(const LocaleTag& locale);

    /// "zh_Hans_CN" -> "zh_CN": language and region with the script dropped, for
    /// names longer than nine characters; none where the rule does not apply.
    static std::optional<QString> languageAndRegion(const QString& name);

    /// The language part, lower-cased: "zh_CN" -> "zh", "EN" -> "en".
    static QString languageOnly(const QString& name);

    /// The partner of a withdrawn or replacing language code ("iw" <-> "he",
    /// "in" <-> "id", "no" <-> "nb", "tl" <-> "fil"); any other name unchanged.
    static QString withdrawnTwin(const QString& name);

    /// The first candidate of the fallback chain that `isKnown` accepts: the
    /// name, its canonical form, language and region, language only, the twins
    /// of the name, of the language and of the canonical form, then "fallback".
    static std::optional<QString> verify(const QString& name, const std::function<bool(const QString&)>& isKnown);
};

} // namespace kestivo
