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

QString localizedLocale()
{
    return slot().locale ? slot().locale() : QStringLiteral("en_US");
}

} // namespace kestivo
