#pragma once

// Per-application routing: chosen programs (by process name) sent through a
// chosen outbound ahead of the subscription's rules. The entries live in the
// configuration; the core sees them as process-name rules in rule mode.

#include "common/reactive.h"
#include "models/group.h"
#include "views/tools/tools_services.h"

#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

/// The core's own outbounds; the picker offers only DIRECT and REJECT.
const QStringList& builtInTargets();
/// identifier -> label; a blank label, or one equal to its identifier, is
/// skipped; a later pair wins.
QHash<QString, QString> appLabelsByPackage(const QList<std::pair<QString, QString>>& pairs);
/// The target can no longer be found among the groups (never with no groups
/// known, never for a built-in target).
bool isStaleAppRoutingTarget(const QString& target, const QList<Group>& groups);
struct AppRoutingOutboundOptions {
    QStringList groups;
    QList<Proxy> nodes;
};
AppRoutingOutboundOptions appRoutingOutboundOptions(const QList<Group>& groups);

class AppRoutingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    /// The mode banner's text; empty in rule mode.
    Q_PROPERTY(QString banner READ banner NOTIFY changed FINAL)
    /// [{process, title, subtitle, stale}] sorted by process name.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed FINAL)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT FINAL)
    Q_PROPERTY(QString addText READ addText CONSTANT FINAL)

public:
    explicit AppRoutingModel(ToolsServices services, QObject* parent = nullptr);
    ~AppRoutingModel() override;

    QString banner() const;
    QVariantList entries() const;
    QString emptyText() const;
    QString addText() const;

    Q_INVOKABLE void switchToRuleMode();
    Q_INVOKABLE void add() { start(addProcess()); }
    Q_INVOKABLE void pick(const QString& process) { start(pickOutbound(process)); }
    Q_INVOKABLE void remove(const QString& process);

    QCoro::Task<> addProcess();
    QCoro::Task<> pickOutbound(QString process);

Q_SIGNALS:
    void changed();

public:
    QString title() const;

private:
    static void start(QCoro::Task<>&& task);

    ToolsServices m_services;
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
