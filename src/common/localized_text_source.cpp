/*
 * Keeps one process-wide set of text functions and answers lookups through it; each function left
 * empty has its own fallback: the key's name, placeholders filled here, or en_US.
 */
#include "common/localized_text_source.h"

namespace kestivo {

namespace {
LocalizedTextSource& slot()
{
    static LocalizedTextSource source;
    return source;
}
} // namespace

void setLocalizedTextSource(LocalizedTextSource source)
{
    slot() = std::move(source);
}

QString localizedText(TextKey key)
{
    return slot().text ? slot().text(key.name()) : key.name();
}

QString localizedText(TextKey key, const QStringList& args)
{
    if (slot().textWith)
        return slot().textWith(key.name(), args);
    QString text = localizedText(key);
    // Placeholders count from 0: "{0} of {1}" with "2" and "5" gives "2 of 5".
    for (qsizetype i = 0; i < args.size(); ++i)
        text.replace(QStringLiteral("{%1}").arg(i), args.at(i));
    return text;
}

QString localizedLocale()
{
    return slot().locale ? slot().locale() : QStringLiteral("en_US");
}

} // namespace kestivo
