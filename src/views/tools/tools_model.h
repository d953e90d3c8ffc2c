#pragma once

// The tools page: the general settings, the network tools, the core and
// diagnostics actions and the About entry, as sections of rows. It keeps no
// settings of its own: rows show the state holders' values and write every
// change at once through them.

#include "common/reactive.h"
#include "views/tools/tools_services.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace kestivo {

class DevModeNotifier;
class BrandColorNotifier;
class AppConfigNotifier;

/// What outlives a tools page: one geo update at a time, and the start of the
/// last log export.
struct ToolsGuards {
    bool geoUpdating = false;
    std::optional<QDateTime> exportStartedAt;
};
ToolsGuards& toolsGuards();

class ToolsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    /// [{title, rows: [{id, kind, icon, title, subtitle, checked, options,
    /// optionIndex, swatch}]}]; kind: "plain", "switch", "options", "open".
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed FINAL)

public:
    /// Locations of the pages of neighbours that the tools page opens.
    static inline const QString kConnectionsRoute = QStringLiteral("/mine/tools/connections");
    static inline const QString kLogsRoute = QStringLiteral("/mine/tools/logs");
    static inline const QString kRulesRoute = QStringLiteral("/mine/tools/rules");
    static inline const QString kProxyChainRoute = QStringLiteral("/proxy-chain");
    static inline const QString kUnlockCheckRoute = QStringLiteral("/mine/tools/unlock-check");

    explicit ToolsModel(ToolsServices services, QObject* parent = nullptr);
    ~ToolsModel() override;

    QString title() const;
    QVariantList sections() const;
    /// The row ids of one section, in order (0 general … 3 about).
    QStringList rowIds(int section) const;

    /// A tap on a plain or open row.
    Q_INVOKABLE void activate(const QString& id);
    /// A switch row's new value.
    Q_INVOKABLE void toggle(const QString& id, bool value);
    /// An options row's answer: the chosen index, or -1 when dismissed.
    Q_INVOKABLE void answerOption(const QString& id, int index);

    /// The actions, awaitable for tests.
    QCoro::Task<> flushCache();
    QCoro::Task<> updateGeo();
    QCoro::Task<> exportLogs();
    QCoro::Task<> leaveDevMode();
    QCoro::Task<> pickBrandColor();
    QCoro::Task<> openLoopbackTool();

    /// The language choices: none (Default), then the tags.
    static const QList<std::optional<QString>>& languages();

Q_SIGNALS:
    void changed();

private:
    /// One section's rows, as the page reads them.
    QVariantList rows(int section) const;
    void openCustomRules();
    void openAbout();
    void openOwnPage(const QString& id);

    ToolsServices m_services;
    AppConfigNotifier& m_config;
    std::shared_ptr<DevModeNotifier> m_devMode;
    BrandColorNotifier& m_brand;
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
