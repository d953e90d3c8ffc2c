#pragma once

// The traffic log page: one card per day the panel recorded, newest first.
// A failed refresh keeps the records already shown and marks them as stale;
// with none shown it shows the failure with a retry.

#include "common/json.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

class SubscriptionPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// One map a record: date, rate (the multiplier's text), upload, download, total.
    Q_PROPERTY(QVariantList logs READ logs NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    /// The humanised text of the last failed fetch; empty when it succeeded.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)

public:
    /// The panel's reply to the traffic log request.
    using Fetch = std::function<QCoro::Task<Json>()>;

    /// Starts the first fetch. An empty fetch asks the panel.
    explicit SubscriptionPageModel(Fetch fetch = {}, QObject* parent = nullptr);

    QVariantList logs() const { return m_logs; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }

    Q_INVOKABLE void refresh();

    static QCoro::Task<Json> fetchFromPanel();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();

    Fetch m_fetch;
    QVariantList m_logs;
    bool m_loading = true;
    QString m_error;
};

} // namespace kestivo
