#pragma once

// What the account home's usage card hands the aurora skin for its plan
// card: the plan, the traffic left, the expiry and the renew action, with
// the rules that colour the card.

#include <QObject>
#include <QQmlComponent>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class UsageSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// No traffic limit: no progress bar, the unlimited chip.
    Q_PROPERTY(bool unlimited MEMBER m_unlimited NOTIFY changed FINAL)
    Q_PROPERTY(bool expired MEMBER m_expired NOTIFY changed FINAL)
    /// Used 0.9 or more of the traffic.
    Q_PROPERTY(bool nearLimit MEMBER m_nearLimit NOTIFY changed FINAL)
    /// The usage card's own warning, shown under the summary; may be none.
    Q_PROPERTY(QQmlComponent* warning MEMBER m_warning NOTIFY changed FINAL)
    Q_PROPERTY(QString planName MEMBER m_planName NOTIFY changed FINAL)
    Q_PROPERTY(QString remaining MEMBER m_remaining NOTIFY changed FINAL)
    Q_PROPERTY(QString total MEMBER m_total NOTIFY changed FINAL)
    /// Used over total, 0 to 1.
    Q_PROPERTY(double progress MEMBER m_progress NOTIFY changed FINAL)
    /// "yyyy-MM-dd", empty when there is none.
    Q_PROPERTY(QString expiry MEMBER m_expiry NOTIFY changed FINAL)

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
    /// The renew button was tapped.
    void renew();

private:
    bool m_unlimited = false;
    bool m_expired = false;
    bool m_nearLimit = false;
    QQmlComponent* m_warning = nullptr;
    QString m_planName;
    QString m_remaining;
    QString m_total;
    double m_progress = 0;
    QString m_expiry;
};

} // namespace kestivo
