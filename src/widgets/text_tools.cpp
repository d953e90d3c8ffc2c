/*
 * Gives QML one shared object that passes emoji formatting and width measuring on to the kit's own
 * helpers.
 */
#include "widgets/text_tools.h"

#include "widgets/emoji_spans.h"

#include <QQmlEngine>

namespace kestivo {

TextTools* TextTools::create(QQmlEngine*, QJSEngine*)
{
    // The emoji font the texts name is the system's colour emoji font.
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("Twemoji"), QStringLiteral("Noto Color Emoji"));
        return true;
    }();
    Q_UNUSED(substituted);
    static TextTools* instance = new TextTools;
    // The static pointer outlives any one engine, so the engine must not delete the object.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QString TextTools::emojiRichText(const QString& text) const
{
    return kestivo::emojiRichText(text);
}

double TextTools::naturalWidth(const QString& text, const QFont& font, int maxLines) const
{
    // Zero or a negative maxLines means no line limit.
    return m_measure.computeTextSize(text, font, std::nullopt, maxLines > 0 ? std::optional(maxLines) : std::nullopt)
        .width();
}

} // namespace kestivo
