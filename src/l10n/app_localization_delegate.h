#pragma once

// What the application's root hands the view layer: the supported interface
// locales and the loader of a locale's texts.

#include "common/utils.h"
#include "l10n/app_localizations.h"

#include <QList>

namespace kestivo {

class AppLocalizationDelegate {
public:
    /// en, ja, ru and zh_CN, in that order.
    static const QList<LocaleTag>& supportedLocales();

    /// True when the locale's language (withdrawn codes read as their
    /// replacements) is that of a supported locale; country and script are
    /// not compared, so zh_TW is supported yet reads English once loaded.
    bool isSupported(const LocaleTag& locale) const;
    AppLocalizations load(const LocaleTag& locale) const { return AppLocalizations::load(locale); }
    /// A rebuilt delegate never reloads by itself.
    bool shouldReload(const AppLocalizationDelegate&) const { return false; }
};

} // namespace kestivo
