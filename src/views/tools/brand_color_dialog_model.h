#pragma once

// The brand colour picker: the default, eight presets, or six hex digits
// typed by hand. It stores nothing; the caller applies the returned choice.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

/// The picked colour; none means back to the default.
struct BrandColorChoice {
    std::optional<Argb> color;
    /// The dialog's answer: a choice, or none when it was closed without one.
    static std::optional<BrandColorChoice> fromAnswer(const std::optional<QVariant>& answer);
};

class BrandColorDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(bool hasCustom READ hasCustom CONSTANT FINAL)
    /// The preview bar: neutral (surface colours) or a gradient of two colours.
    Q_PROPERTY(bool previewNeutral READ previewNeutral NOTIFY changed FINAL)
    Q_PROPERTY(QColor previewStart READ previewStart NOTIFY changed FINAL)
    Q_PROPERTY(QColor previewEnd READ previewEnd NOTIFY changed FINAL)
    Q_PROPERTY(QColor previewTextColor READ previewTextColor NOTIFY changed FINAL)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed FINAL)
    /// [{color, neutral, label, selected, textColor, accessibleName}], the
    /// default swatch first.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed FINAL)
    Q_PROPERTY(QString hexText READ hexText NOTIFY changed FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed FINAL)
    /// The answer after a successful submit: "" for the default, else six
    /// hex digits.
    Q_PROPERTY(QString result READ result NOTIFY changed FINAL)

public:
    static const QList<Argb>& presets();

    BrandColorDialogModel(Argb current, std::optional<Argb> defaultColor, bool hasCustom, QObject* parent = nullptr);

    QString title() const;
    bool hasCustom() const { return m_hasCustom; }
    bool previewNeutral() const { return m_useDefault && !m_default; }
    QColor previewStart() const;
    QColor previewEnd() const;
    QColor previewTextColor() const;
    QString previewText() const;
    QVariantList swatches() const;
    QString hexText() const { return m_hex; }
    QString errorText() const { return m_error; }
    QString result() const { return m_result; }
    bool useDefault() const { return m_useDefault; }
    Argb picked() const { return m_picked; }

    Q_INVOKABLE void pickDefault();
    /// A preset swatch by its index in `presetsShown`.
    Q_INVOKABLE void pickPreset(int index);
    Q_INVOKABLE void setHexText(const QString& text);
    /// Confirm or Enter: true when the dialog may close with `result`.
    Q_INVOKABLE bool submit();

    /// The presets offered: the default colour's twin left out.
    QList<Argb> presetsShown() const;

Q_SIGNALS:
    void changed();

private:
    Argb m_current;
    std::optional<Argb> m_default;
    bool m_hasCustom;
    Argb m_picked;
    bool m_useDefault;
    QString m_hex;
    QString m_error;
    QString m_result;
};

} // namespace kestivo
