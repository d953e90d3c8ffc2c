#pragma once

// Colour scopes over a subtree of the account home. A skin declares a scope
// on the item around its home body (`HomeAccentScope.accent: Theme.primary`,
// `BrandHomeScope.active: true`); the cards below read the nearest one
// (`HomeAccentScope.accent`), or the defaults when there is none.

#include "ui/single_color_scope.h"

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

inline constexpr QRgb kDefaultHomeAccent = 0xFF29C9F2;

/// The home accent (`homeAccent`), a second accent and the colour on the
/// accent. Without a scope: 0xFF29C9F2, the same, and white.
class HomeAccentScopeAttached : public kestivo::InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed FINAL)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY changed FINAL)
    // The colour on the accent; QML reads a property named "on…" as a
    // signal handler when it is written.
    Q_PROPERTY(QColor inkOnAccent READ onAccent WRITE setOnAccent NOTIFY changed FINAL)

public:
    explicit HomeAccentScopeAttached(QObject* owner);

    QColor accent() const;
    QColor secondary() const;
    QColor onAccent() const;
    void setAccent(const QColor& color) { declareValue(m_accent, color); }
    void setSecondary(const QColor& color) { declareValue(m_secondary, color); }
    void setOnAccent(const QColor& color) { declareValue(m_onAccent, color); }

protected:
    InheritedScope* scopeOn(QQuickItem* item) const override;

private:
    std::optional<QColor> m_accent, m_secondary, m_onAccent;
};

class HomeAccentScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached: declare HomeAccentScope.accent on the item around the home")
    QML_ATTACHED(kestivo::HomeAccentScopeAttached)

public:
    static HomeAccentScopeAttached* qmlAttachedProperties(QObject* owner);
    /// The accent scope `item` reads (created when it has none yet).
    static HomeAccentScopeAttached* of(QQuickItem* item);
};

/// The colour of text and icons placed directly on the home background
/// (`homeOnBackground`). Without a scope: the theme's on-surface-variant
/// colour.
class HomeOnBackgroundScopeAttached : public kestivo::SingleColorScope {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit HomeOnBackgroundScopeAttached(QObject* owner);

protected:
    InheritedScope* scopeOn(QQuickItem* item) const override;
};

class HomeOnBackgroundScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached: declare HomeOnBackgroundScope.color on the item to scope")
    QML_ATTACHED(kestivo::HomeOnBackgroundScopeAttached)

public:
    static HomeOnBackgroundScopeAttached* qmlAttachedProperties(QObject* owner);
};

/// The brand tint of a home subtree: declared with `active: true`, it makes
/// the owner a home accent scope of the brand colours (brandHomeTint) and
/// answers the tinted primary colours below it. Without a custom brand
/// colour, or outside an active scope, `primary` and `onPrimary` are the
/// theme's. A dialog or sheet over the home declares `popup: true` instead:
/// it is tinted only while skinPopupTinted() holds, and is otherwise left
/// exactly as it was.
class BrandHomeScopeAttached : public kestivo::InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed FINAL)
    Q_PROPERTY(bool popup READ popup WRITE setPopup NOTIFY changed FINAL)
    /// The nearest scope tints its subtree now.
    Q_PROPERTY(bool tinted READ tinted NOTIFY changed FINAL)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed FINAL)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed FINAL)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed FINAL)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY changed FINAL)

public:
    explicit BrandHomeScopeAttached(QObject* owner);

    bool active() const { return m_active; }
    void setActive(bool active);
    bool popup() const { return m_popup; }
    void setPopup(bool popup);
    bool tinted() const;
    QColor primary() const;
    QColor onPrimary() const;
    QColor primaryContainer() const;
    QColor onPrimaryContainer() const;

protected:
    InheritedScope* scopeOn(QQuickItem* item) const override;

private:
    /// Writes the tint into the owner's accent scope (theme or brand changed).
    void applyTint();
    bool tints() const;

    bool m_active = false;
    bool m_popup = false;
};

class BrandHomeScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached: declare BrandHomeScope.active on the item around the home")
    QML_ATTACHED(kestivo::BrandHomeScopeAttached)

public:
    static BrandHomeScopeAttached* qmlAttachedProperties(QObject* owner);
};

} // namespace kestivo
