#pragma once

// The gift-card sheet: a code field and "Redeem now". A reply of either kind
// closes the sheet and shows the panel's word; a failed request keeps it open
// with the code for another try. A redemption refreshes the account quietly.

#include "common/json.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct GiftCardDeps {
    /// Waits for the panel client; fails when it is not ready.
    Required<QCoro::Task<>()> ensureReady;
    /// The loaded configuration's panel kind; throws without one.
    Required<QString()> panelType;
    /// The panel's normalised reply; a refused request throws.
    Required<QCoro::Task<Json>(QString path, Json body)> post;
    Required<void(QString text, ToastKind kind)> toast;
    Required<void()> close;
    /// The silent refresh of the account records, not awaited.
    Required<void()> refreshQuietly;
};

class GiftCardSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)

public:
    explicit GiftCardSheetModel(GiftCardDeps deps, QObject* parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool busy() const { return m_busy; }

    Q_INVOKABLE void redeemNow();
    QCoro::Task<> redeem();

    /// No panel issues a longer code (blanks around it aside); a longer one
    /// is refused with a message, never cut.
    static constexpr int kMaxCodeLength = 256;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> redeemSteps(QPointer<GiftCardSheetModel> self);

    GiftCardDeps m_deps;
    QString m_code;
    bool m_busy = false;
};

} // namespace kestivo
