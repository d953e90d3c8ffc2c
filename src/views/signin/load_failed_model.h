#pragma once

// The body of an account page whose first load failed: a title, the reason
// (humanised when raw, replaced by the network check's verdict when that
// finds the user offline or intercepted), a retry that runs one reload at a
// time, and a reload of its own when the user comes back to the page after
// it has been up for a while. A reload that fails is logged; the page's
// own state shows the new reason.

#include "common/async/scheduler.h"
#include "common/net_diagnosis.h"
#include "common/required.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

/// False for a reason that carries the panel's error code (a known answer,
/// not the network's fault) and for the sign-in-first text.
bool worthDiagnosing(const QString& text);

struct LoadFailedSettings {
    QString title;
    QString error;
    Required<QCoro::Task<>()> onRetry;
    /// The background network check.
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
    std::chrono::milliseconds autoRetryAfter { 20000 };
    // optional: no support button when empty (the lists read from the panel offer none)
    std::function<bool()> hasCustomerService = {};
    // optional: nothing opens when empty (offered only beside hasCustomerService)
    std::function<void()> openSupport = {};
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

class LoadFailedModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page whose load failed")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString reason READ reason NOTIFY changed FINAL)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed FINAL)
    Q_PROPERTY(bool supportVisible READ supportVisible CONSTANT FINAL)

public:
    explicit LoadFailedModel(LoadFailedSettings settings, QObject* parent = nullptr);

    QString title() const { return m_settings.title; }
    QString reason() const;
    bool retrying() const { return m_retrying; }
    bool supportVisible() const;

    /// The Retry button.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openSupport();
    /// Whether the view is active (its page on top, its tab selected).
    Q_INVOKABLE void setActive(bool active);

    /// Runs the reload once unless one runs; a failure goes on to the caller.
    QCoro::Task<> runRetry();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> diagnoseInBackground(QPointer<LoadFailedModel> self,
                                              std::function<QCoro::Task<NetDiagnosis>()> diagnose);
    static QCoro::Task<> retryCaught(QPointer<LoadFailedModel> self, QString from);

    LoadFailedSettings m_settings;
    Scheduler& m_scheduler;
    Scheduler::TimePoint m_shownAt;
    std::optional<NetDiagnosis> m_diagnosis;
    std::optional<bool> m_active;
    bool m_retrying = false;
};

} // namespace kestivo
