/*
 * Lets the user choose between the default brand colour, a preset and a typed hex value, and
 * previews the choice. The picked colour, the use-default flag, the hex text and the error form
 * one state: each edit updates them together and then emits changed(). submit() turns that state
 * into a result string, where empty stands for the default. BrandColorChoice::fromAnswer() reads
 * answers by the same convention.
 */
#include "views/tools/brand_color_dialog_model.h"

#include "l10n/app_localizations.h"
#include "ui/zuvi_brand.h"

namespace kestivo {

namespace {

QString t(const QString& key)
{
    return appLocalizations().text(key);
}

QColor qcolor(Argb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace

// Keeps three outcomes apart: no answer or unreadable text gives none, an empty string gives a
// choice without a colour (the default), and a readable colour gives a choice holding it.
std::optional<BrandColorChoice> BrandColorChoice::fromAnswer(const std::optional<QVariant>& answer)
{
    if (!answer || !answer->isValid())
        return std::nullopt;
    const QString text = answer->toString();
    if (text.isEmpty())
        return BrandColorChoice {};
    const auto color = ZuviBrand::parse(text);
    if (!color)
        return std::nullopt;
    return BrandColorChoice { color };
}

const QList<Argb>& BrandColorDialogModel::presets()
{
    static const QList<Argb> list { 0xFF2563EB, 0xFF7C3AED, 0xFFEC4899, 0xFFE53935,
                                    0xFFFF7A1A, 0xFF16A34A, 0xFF0EA5A4, 0xFF1F2937 };
    return list;
}

// Without a custom colour the form opens on the default with an empty hex field, though the
// preview still shows `current`. With one, the hex field starts out holding it.
BrandColorDialogModel::BrandColorDialogModel(Argb current, std::optional<Argb> defaultColor, bool hasCustom,
                                             QObject* parent)
    : QObject(parent)
    , m_current(current)
    , m_default(defaultColor)
    , m_hasCustom(hasCustom)
    , m_picked(current)
    , m_useDefault(!hasCustom)
    , m_hex(hasCustom ? brandColorHex(current) : QString())
{ }

QString BrandColorDialogModel::title() const
{
    return t(QStringLiteral("themeColor"));
}

QList<Argb> BrandColorDialogModel::presetsShown() const
{
    QList<Argb> shown;
    for (const Argb preset : presets()) {
        // The default has a swatch of its own, so a preset with the same hex text is hidden. If
        // the default is 0xFF2563EB, seven of the eight presets remain and 0xFF7C3AED becomes
        // index 0.
        if (m_default && brandColorHex(*m_default) == brandColorHex(preset))
            continue;
        shown.append(preset);
    }
    return shown;
}

QColor BrandColorDialogModel::previewStart() const
{
    return qcolor(m_picked);
}

QColor BrandColorDialogModel::previewEnd() const
{
    return qcolor(ZuviBrand::derive(m_picked));
}

QColor BrandColorDialogModel::previewTextColor() const
{
    return qcolor(ZuviBrand::onColor(m_picked));
}

QString BrandColorDialogModel::previewText() const
{
    return m_useDefault ? t(QStringLiteral("defaultText")) : u'#' + brandColorHex(m_picked);
}

// The default always comes first, so the swatch at position 1 is preset index 0 for pickPreset().
// Without a known default that first swatch is marked neutral and carries invalid colours.
QVariantList BrandColorDialogModel::swatches() const
{
    QVariantList list;
    const QString defaultLabel = t(QStringLiteral("defaultText"));
    list.append(QVariantMap {
        { QStringLiteral("color"), m_default ? qcolor(*m_default) : QColor() },
        { QStringLiteral("neutral"), !m_default.has_value() },
        { QStringLiteral("label"), defaultLabel },
        { QStringLiteral("selected"), m_useDefault },
        { QStringLiteral("textColor"), m_default ? qcolor(ZuviBrand::onColor(*m_default)) : QColor() },
        { QStringLiteral("accessibleName"), defaultLabel },
    });
    const QString pickedHex = brandColorHex(m_picked);
    for (const Argb preset : presetsShown()) {
        const QString hex = brandColorHex(preset);
        list.append(QVariantMap {
            { QStringLiteral("color"), qcolor(preset) },
            { QStringLiteral("neutral"), false },
            { QStringLiteral("label"), QString() },
            { QStringLiteral("selected"), !m_useDefault && hex == pickedHex },
            { QStringLiteral("textColor"), qcolor(ZuviBrand::onColor(preset)) },
            { QStringLiteral("accessibleName"), u'#' + hex },
        });
    }
    return list;
}

void BrandColorDialogModel::pickDefault()
{
    m_useDefault = true;
    // The preview needs some colour even when no default is known, so it falls back to the one the
    // dialog opened with.
    m_picked = m_default.value_or(m_current);
    m_error.clear();
    m_hex.clear();
    Q_EMIT changed();
}

void BrandColorDialogModel::pickPreset(int index)
{
    // The index counts the presets as shown, not the full list; indexing presets() here would pick
    // the wrong colour whenever one is hidden.
    const QList<Argb> shown = presetsShown();
    if (index < 0 || index >= shown.size())
        return;
    m_picked = shown.at(index);
    m_useDefault = false;
    m_error.clear();
    m_hex = brandColorHex(m_picked);
    Q_EMIT changed();
}

void BrandColorDialogModel::setHexText(const QString& text)
{
    // The text is kept exactly as typed, even when unreadable, so the field is not rewritten under
    // the user's cursor. Only readable text moves the preview; otherwise the last picked colour
    // stays.
    m_hex = text;
    if (const auto color = ZuviBrand::parse(text)) {
        m_picked = *color;
        m_useDefault = false;
        m_error.clear();
    } else {
        // A blank field shows no error while typing.
        m_error = text.trimmed().isEmpty() ? QString() : t(QStringLiteral("themeColorInvalid"));
    }
    Q_EMIT changed();
}

bool BrandColorDialogModel::submit()
{
    if (m_useDefault) {
        m_result.clear();
        Q_EMIT changed();
        return true;
    }
    const auto color = ZuviBrand::parse(m_hex);
    if (!color) {
        m_error = t(QStringLiteral("themeColorInvalid"));
        Q_EMIT changed();
        return false;
    }
    // The result is rebuilt from the parsed colour, so it has one uniform spelling however the
    // user typed it.
    m_result = brandColorHex(*color);
    Q_EMIT changed();
    return true;
}

} // namespace kestivo
