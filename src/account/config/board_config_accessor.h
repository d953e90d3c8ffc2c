#pragma once

// Holds the one applied remote configuration: fetches it through the manager,
// has it parsed, pulls the contact, support, switch and routing values into
// fields with their defaults, and announces applied documents and state
// changes. A failed refresh keeps the last good document in force.
//
// Listeners connect to the two signals (queued: they hear after the emitting
// step); dispose() closes both for good.

#include "account/config/configuration_parser.h"
#include "account/config/parsed_configuration.h"
#include "account/config/remote_config_manager.h"
#include "common/enum_traits.h"
#include "common/json.h"
#include "common/ordered_map.h"
#include "models/node_line.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(ConfigAccessorState, uninitialized, loading, ready, error)

class BoardConfigAccessor : public QObject {
    Q_OBJECT
public:
    BoardConfigAccessor(QString apiPrefix, QString provider, std::shared_ptr<ConfigurationParser> parser,
                        std::shared_ptr<RemoteConfigManager> manager);

    /// Fetch, choose, process; the failure is recorded and rethrown.
    QCoro::Task<> refreshConfiguration();
    /// Processes a document the caller already holds; no loading state.
    QCoro::Task<> loadParsedConfig(Json map, QString source);

    ConfigAccessorState state() const { return m_state; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& provider() const { return m_provider; }
    ParsedConfigurationPtr parsedConfiguration() const { return m_parsed; }
    const std::optional<Json>& rawDocument() const { return m_raw; }
    bool hasConfiguration() const { return m_parsed != nullptr; }

    Json getConfigStats() const;
    /// Throws BoardConfigException without a panel kind.
    QString getPanelType() const;
    QList<ConfigEntry> getPanelConfigList() const;
    std::optional<QString> getFirstPanelUrl() const;
    QList<ProxyInfo> getProxyConfigList() const;

    const QList<NodeLine>& nodeLines() const { return m_nodeLines; }
    const QStringList& nodeLineKeep() const { return m_nodeLineKeep; }
    const OrderedMap<QString, QString>& geoxUrl() const { return m_geoxUrl; }
    const QStringList& customerServiceOrder() const { return m_customerServiceOrder; }
    const QList<RecommendApp>& recommendApps() const { return m_recommendApps; }
    const QString& apiProxyRaw() const { return m_apiProxyRaw; }
    const QString& apiPrefix() const { return m_apiPrefix; }
    const QString& crispWebsiteId() const { return m_crispWebsiteId; }
    const QString& crispEmbedBase() const { return m_crispEmbedBase; }
    const QString& salesmartlyToken() const { return m_salesmartlyToken; }
    const QString& chatwootBaseUrl() const { return m_chatwootBaseUrl; }
    const QString& chatwootWebsiteToken() const { return m_chatwootWebsiteToken; }
    const QString& website() const { return m_website; }
    const QString& telegramGroup() const { return m_telegramGroup; }
    const QString& inviteDomain() const { return m_inviteDomain; }
    const QString& fixedInviteCode() const { return m_fixedInviteCode; }
    const QString& imgbbApiKey() const { return m_imgbbApiKey; }
    bool trafficDetailsEnabled() const { return m_trafficDetails; }
    bool knowledgeBaseEnabled() const { return m_knowledgeBase; }
    bool giftCardEnabled() const { return m_giftCard; }
    bool joinGroupEnabled() const { return m_joinGroup; }
    bool couponEnabled() const { return m_coupon; }
    bool inviteEnabled() const { return m_invite; }
    bool checkinEnabled() const { return m_checkin; }
    bool mailLoginEnabled() const { return m_mailLogin; }
    bool subscriptionEncrypted() const { return m_subscriptionEncrypted; }
    const QString& subscriptionFlag() const { return m_subscriptionFlag; }

    /// The API proxy text of the contact section: node lines from
    /// "api_proxy_nodes", else the conversion of "api_proxy_url".
    static QString apiProxyRawFromContact(const Json& contact);
    static QString apiProxyRawFrom(const Json& value);
    /// Several SOCKS addresses become one JSON node object per line.
    static QString socksLinesToNodes(const QString& text);
    /// Trimmed, without soft hyphens, zero-width marks and byte-order marks.
    static QString sanitizeConfigString(const QString& text);
    static bool asBool(const Json* value, bool fallback);

    /// Closes both announcements for good.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    QString toString() const;

Q_SIGNALS:
    void configurationChanged(kestivo::account::ParsedConfigurationPtr configuration);
    void stateChanged(kestivo::account::ConfigAccessorState state);

private:
    void setState(ConfigAccessorState state);
    void processConfigData(const Json& map, const QString& source);

    std::shared_ptr<ConfigurationParser> m_parser;
    std::shared_ptr<RemoteConfigManager> m_manager;
    QString m_provider;
    ConfigAccessorState m_state = ConfigAccessorState::uninitialized;
    ParsedConfigurationPtr m_parsed;
    std::optional<Json> m_raw;
    std::optional<QString> m_lastError;
    std::optional<DateTime> m_lastUpdate;
    std::shared_ptr<PanelService> m_panelService;
    std::shared_ptr<ProxyService> m_proxyService;
    QString m_crispWebsiteId;
    QString m_crispEmbedBase;
    QString m_salesmartlyToken;
    QString m_chatwootBaseUrl;
    QString m_chatwootWebsiteToken;
    QStringList m_customerServiceOrder;
    QList<RecommendApp> m_recommendApps;
    QList<NodeLine> m_nodeLines;
    QStringList m_nodeLineKeep;
    OrderedMap<QString, QString> m_geoxUrl;
    QString m_website;
    QString m_telegramGroup;
    QString m_inviteDomain;
    QString m_fixedInviteCode;
    QString m_apiProxyRaw;
    QString m_imgbbApiKey;
    QString m_apiPrefix;
    bool m_trafficDetails = true;
    bool m_knowledgeBase = true;
    bool m_giftCard = true;
    bool m_joinGroup = true;
    bool m_coupon = true;
    bool m_invite = true;
    bool m_checkin = false;
    bool m_mailLogin = false;
    bool m_subscriptionEncrypted = false;
    QString m_subscriptionFlag;
    bool m_disposed = false;
};

} // namespace kestivo::account
