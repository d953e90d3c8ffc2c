#pragma once

// The one way the client reads the remote configuration: panel and
// subscription addresses, the API proxy, support settings, feature switches,
// node lines and geo data. It owns the single accessor, builds it through the
// module wiring, keeps a snapshot of the last good document for the next cold
// start (in the per-user protected form: the document carries proxy
// credentials and service tokens), and relays applied changes across accessor
// replacements.
//
// Members used before initialize() (or after reset()) throw
// BoardConfigNotInitialized unless documented otherwise.

#include "account/config/board_config_accessor.h"
#include "account/config/config_settings.h"
#include "account/config/domain_racer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestivo::account {

/// Its text starts "Bad state:", the mark of an internal state error, so
/// that pages showing a failure (the sign-in page's banner) turn it into the
/// catalogue's sentence instead of showing a developer's note.
class BoardConfigNotInitialized : public std::logic_error {
public:
    BoardConfigNotInitialized()
        : std::logic_error("Bad state: BoardConfig not initialized. Call initialize() first.")
    { }
};

/// One empty event per applied changed document, whichever accessor applied
/// it; survives reset().
class BoardConfigRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

/// The panel kind and API prefix as the panel client and racing read them.
class BoardConfigProvider {
public:
    explicit BoardConfigProvider(std::shared_ptr<BoardConfigAccessor> accessor)
        : m_accessor(std::move(accessor))
    { }
    /// Throws BoardConfigException without a panel kind.
    QString getPanelType() const { return m_accessor->getPanelType(); }
    QString getApiPrefix() const { return m_accessor->apiPrefix(); }

private:
    std::shared_ptr<BoardConfigAccessor> m_accessor;
};

class BoardConfig {
public:
    static constexpr const char* kSnapshotKey = "xboard_config_snapshot_v1";
    static constexpr const char* kRacingCacheKey = "xboard_racing_cache";
    static constexpr const char* kCrispDefaultOrigin = "https://client.crisp.chat";
    /// The fastest-subscription race takes at most this many addresses and
    /// proxies of the configuration, in order.
    static constexpr qsizetype kMaxRacedSubscriptionUrls = 16;
    static constexpr qsizetype kMaxRacedProxies = 16;

    /// Without settings, the fallback settings (which fail validation).
    static QCoro::Task<> initialize(std::optional<ConfigSettings> settings = std::nullopt);
    /// Never fails.
    static void reset();
    static bool isInitialized();

    static QCoro::Task<> refresh();
    static QCoro::Task<> loadParsedConfig(Json map);
    static ConfigAccessorState state();
    static std::optional<QString> lastError();
    static BoardConfigProvider provider();

    /// The listener hears each state change (queued), until the context goes
    /// or the accessor is replaced.
    static QMetaObject::Connection onStateChange(QObject* context, std::function<void(ConfigAccessorState)> listener);
    /// The listener hears each applied changed document as the accessor's
    /// statistics at delivery, until the context goes or the accessor is
    /// replaced.
    static QMetaObject::Connection onConfigChange(QObject* context, std::function<void(const Json&)> listener);
    /// Never fails.
    static BoardConfigRelay& configChangesAcrossResets();

    /// Never fail: a failure is logged and nothing is written or applied.
    static QCoro::Task<> persistSnapshot();
    /// True when the restored document yields a panel address.
    static QCoro::Task<bool> restoreSnapshot();
    static QCoro::Task<> clearSnapshot();
    static QCoro::Task<> clearRacingCache();

    /// The first subscription address of the token that answers, directly or
    /// through a proxy of the configuration; none without addresses or
    /// without an answer.
    static QCoro::Task<std::optional<QString>> getFastestSubscriptionUrl(QString token, bool encrypted);
    /// The racing used for it; the first-answer race by default.
    static void setDomainRacer(std::shared_ptr<DomainRacer> racer);
    /// The racer set; none: the plain first-answer racer.
    static std::shared_ptr<DomainRacer> domainRacer();

    /// Split, cleaned and, outside mode 1, whitelisted panel addresses.
    static QStringList applyPanelWhitelist(const QStringList& addresses);

    static QList<ConfigEntry> panelList();
    static QStringList allPanelUrls();
    static std::optional<QString> panelUrl();
    static QList<ProxyInfo> proxyList();
    static QStringList allProxyUrls();
    static std::optional<SubscriptionInfo> subscriptionInfo();
    static QList<SubscriptionUrlInfo> subscriptionUrlList();
    static QStringList allSubscriptionUrls();

    // The getters below answer their default before initialise.
    static std::optional<UpdateRichConfig> updateConfig();
    static QString apiProxyUrl();
    static QString apiProxyNodeYaml();
    static QList<NodeLine> nodeLines();
    static QStringList nodeLineKeep();
    static OrderedMap<QString, QString> geoxUrl();
    static QString crispWebsiteId();
    static QString crispEmbedBase();
    static QString salesmartlyToken();
    static QString chatwootBaseUrl();
    static QString chatwootWebsiteToken();
    static QStringList customerServiceOrder();
    static bool hasCustomerService();
    static QString websiteUrl();
    static QString telegramGroupUrl();
    static QString inviteDomain();
    static QString fixedInviteCode();
    static QString imgbbApiKey();
    static QList<RecommendApp> recommendApps();
    static bool isTrafficDetailsEnabled();
    static bool isKnowledgeBaseEnabled();
    static bool isGiftCardEnabled();
    static bool isJoinGroupEnabled();
    static bool isCouponEnabled();
    static bool isInviteEnabled();
    static bool isCheckinEnabled();
    static bool isMailLoginEnabled();
    static bool isSubscriptionEncrypted();
    static QString subscriptionFlag();
};

} // namespace kestivo::account
