#pragma once

// The network check page: the host field, one run at a time (lookup, the
// three probes directly and, when connected at the start, again through the
// core), the lines as each step ends, and the text report for the
// clipboard. The router deletes the model with the page; a run in progress
// then ends at its next step without touching it.

#include "common/reactive.h"
#include "common/required.h"
#include "diagnostics/net_check.h"
#include "diagnostics/net_check_targets.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct NetCheckPageDeps {
    std::shared_ptr<NetCheck> check;
    NetCheckTargets targets = NetCheckTargets::defaults();
    /// The connection's start time; none while disconnected.
    Required<std::optional<QDateTime>()> connectionStart;
    Required<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    /// The core's mixed port, which the second pass goes through.
    Required<int()> mixedPort;
    /// The live connection state the status icon shows.
    std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime;
    Required<void(const QString&)> copy;
    Required<void(const QString&)> toastSuccess;
};

class NetCheckPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged FINAL)
    Q_PROPERTY(QString defaultHost READ defaultHost CONSTANT FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    /// The connection line of the last run; empty before the first.
    Q_PROPERTY(QString vpnStatus READ vpnStatus NOTIFY changed FINAL)
    /// Maps of label, ok, detail and elapsedMs.
    Q_PROPERTY(QVariantList dnsResults READ dnsResults NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList directResults READ directResults NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList proxiedResults READ proxiedResults NOTIFY changed FINAL)
    /// A run has started and finished.
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed FINAL)
    /// Connected now (not at the run's start).
    Q_PROPERTY(bool connectedNow READ connectedNow NOTIFY connectedNowChanged FINAL)

public:
    explicit NetCheckPageModel(NetCheckPageDeps deps, QObject* parent = nullptr);
    ~NetCheckPageModel() override;

    QString domain() const { return m_domain; }
    void setDomain(const QString& domain);
    QString defaultHost() const { return m_deps.targets.defaultHost; }
    bool running() const { return m_running; }
    QString vpnStatus() const { return m_vpnStatus.value_or(QString()); }
    QVariantList dnsResults() const { return lines(m_dns); }
    QVariantList directResults() const { return lines(m_direct); }
    QVariantList proxiedResults() const { return lines(m_proxied); }
    bool canCopy() const { return !m_running && m_vpnStatus.has_value(); }
    bool connectedNow() const;

    const QList<NetCheckStep>& dnsSteps() const { return m_dns; }
    const QList<NetCheckStep>& directSteps() const { return m_direct; }
    const QList<NetCheckStep>& proxiedSteps() const { return m_proxied; }

    /// Begins a run on the trimmed field text; nothing while one runs or for
    /// an empty field.
    Q_INVOKABLE void start();
    /// The report of the lines shown, to the clipboard.
    Q_INVOKABLE void copyReport();
    /// The report as copyReport() puts it on the clipboard.
    QString reportText() const;

Q_SIGNALS:
    void domainChanged();
    void changed();
    void connectedNowChanged();

private:
    QCoro::Task<> run(QString host, bool connected, int mixedPort);
    static QVariantList lines(const QList<NetCheckStep>& steps);

    NetCheckPageDeps m_deps;
    QString m_domain;
    bool m_running = false;
    std::optional<QString> m_vpnStatus;
    QList<NetCheckStep> m_dns;
    QList<NetCheckStep> m_direct;
    QList<NetCheckStep> m_proxied;
    reactive::Subscription m_runTimeWatch;
};

} // namespace kestivo
