#pragma once

// The foundation's own user-visible texts (error messages, country names)
// come from the localization layer, which sits above the foundation and
// installs itself here when it is loaded into the process. Until then a key
// reads as itself and the language is English.

#include "common/text_key.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestivo {

struct LocalizedTextSource {
    /// The text of a simple message key in the current language.
    std::function<QString(const QString& key)> text;
    /// The current locale's name, such as "zh_CN".
    std::function<QString()> locale;
    /// The text of a template key with its arguments, counts in the
    /// language's plural forms; absent, the arguments fill the simple text.
    std::function<QString(const QString& key, const QStringList& args)> textWith = {};
};

void setLocalizedTextSource(LocalizedTextSource source);

/// The text of `key` in the current language.
QString localizedText(TextKey key);
/// The text of a template key with its arguments ("{0}", "{1}"), in the
/// current language.
QString localizedText(TextKey key, const QStringList& args);
/// The current locale's name.
QString localizedLocale();

} // namespace kestivo
