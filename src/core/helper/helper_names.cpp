/*
 * Derives the slug, port and service names from a product word by pure computation, keeping no
 * state. The port and the service name both start from the default word's slug, so changing that
 * word changes the service name and normally the port too.
 */
#include "core/helper/helper_names.h"

namespace kestivo {

QString schemeFromAppNameEn(const QString& productWord)
{
    QString slug;
    for (QChar c : productWord.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug.append(c);
    }
    if (slug.isEmpty() || !(slug[0] >= u'a' && slug[0] <= u'z'))
        return QStringLiteral("zuvi");
    return slug;
}

quint16 helperPortForSlug(const QString& slug)
{
    if (slug == QStringLiteral("zuvi"))
        return 47890;
    quint32 hash = 0x811C9DC5u;
    for (QChar c : slug) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    // Gives 47000 to 47799, which fits quint16 and cannot collide with the fixed 47890.
    return quint16(47000 + hash % 800);
}

quint16 helperPort()
{
    return helperPortForSlug(schemeFromAppNameEn());
}

QString appHelperService()
{
    return schemeFromAppNameEn() + QStringLiteral("HelperService");
}

QString helperExeNameForAppName(const QString& displayName, const QString& productWord)
{
    QString ascii;
    QString withoutPunctuation;
    static const QString punctuation = QStringLiteral("/\\:*?\"<>|");
    for (QChar c : displayName) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            ascii.append(c);
        if (!c.isSpace() && !punctuation.contains(c))
            withoutPunctuation.append(c);
    }
    // "My App" gives "MyApp" both ways and is used; "Café" gives "Caf" against "Café", so the
    // product word is taken.
    const QString base = !ascii.isEmpty() && ascii == withoutPunctuation ? ascii : productWord;
    return base + QStringLiteral("HelperService");
}

QString appHelperExeName()
{
    return helperExeNameForAppName();
}

} // namespace kestivo
