/*
 * Static access to the one configuration accessor of the process. initialize builds the accessor
 * and stores it in the shared state, the getters read through it, and reset disposes of it. Before
 * initialize, the getters built on requireAccessor throw BoardConfigNotInitialized, while those
 * built on readOr return a default. persistSnapshot saves the raw document in protected form, and
 * restoreSnapshot loads it back into an accessor that must already exist. Changes also go out
 * through a relay that outlives the accessor.
 */
#include "account/config/board_config.h"

#include "account/config/domain_whitelist.h"
#include "account/config/module_initializer.h"
#include "account/config/panel_urls.h"
#include "account/services/oss_mode_manager.h"
#include "common/log/common_print.h"
#include "common/security/data_protection.h"
#include "common/storage/key_value_store.h"
#include "common/strict_codec.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace kestivo::account {

namespace {

// What the static methods share. reset clears the accessor and the relay connection but keeps the
// racer, so a racer installed once also serves the next initialize.
struct FacadeState {
    std::shared_ptr<BoardConfigAccessor> accessor;
    QMetaObject::Connection relaySubscription;
    std::shared_ptr<DomainRacer> racer;
};

FacadeState& facade()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are set up.
    static FacadeState state;
    return state;
}

// The reference is good for as long as the facade holds this accessor. A coroutine that uses the
// accessor across a co_await needs its own shared_ptr, as refresh takes.
const BoardConfigAccessor& requireAccessor()
{
    if (!facade().accessor)
        throw BoardConfigNotInitialized();
    return *facade().accessor;
}

/// The accessor's value, or the default before initialise.
template <typename T, typename Read> T readOr(T fallback, Read read)
{
    // The fallback stands in for a missing accessor, not for an empty value: once there is an
    // accessor, its answer is returned even when it is empty.
    const auto& accessor = facade().accessor;
    return accessor ? T(read(*accessor)) : fallback;
}

void removePreference(const QString& key)
{
    try {
        if (auto store = KeyValueStore::shared())
            store->remove(key);
    } catch (const std::exception&) {
        // Removal failures are ignored: a stale value is harmless here.
    }
}

} // namespace

// The new accessor is awaited before the shared state is touched, so a failure while building it
// leaves the former accessor and its relay connection in place.
QCoro::Task<> BoardConfig::initialize(std::optional<ConfigSettings> settings)
{
    auto accessor = co_await ModuleInitializer::createConfigAccessor(settings.value_or(ConfigSettings::fallback()));
    auto& state = facade();
    state.accessor = accessor;
    // Without this, a former accessor that somebody still holds would go on triggering the relay
    // beside the new one.
    QObject::disconnect(state.relaySubscription);
    state.relaySubscription = QObject::connect(
        accessor.get(), &BoardConfigAccessor::configurationChanged, &configChangesAcrossResets(),
        [] { Q_EMIT configChangesAcrossResets().changed(); }, Qt::QueuedConnection);
}

// The relay is cut before dispose, so signals sent while the accessor shuts down are not passed
// on. Afterwards isInitialized is false and the getters behave as they did before initialize.
void BoardConfig::reset()
{
    auto& state = facade();
    QObject::disconnect(state.relaySubscription);
    state.relaySubscription = {};
    if (state.accessor)
        state.accessor->dispose();
    state.accessor.reset();
    ModuleInitializer::reset();
}

bool BoardConfig::isInitialized()
{
    return facade().accessor != nullptr;
}

// As this is a coroutine, the exception for a missing accessor reaches the caller when it awaits
// the task.
QCoro::Task<> BoardConfig::refresh()
{
    requireAccessor();
    // This copy keeps the accessor alive while the coroutine is suspended, even if reset drops the
    // facade's pointer meanwhile.
    auto accessor = facade().accessor;
    co_await accessor->refreshConfiguration();
}

QCoro::Task<> BoardConfig::loadParsedConfig(Json map)
{
    requireAccessor();
    auto accessor = facade().accessor;
    // The second argument names the source of the document; restoreSnapshot passes "disk_snapshot"
    // to the same call.
    co_await accessor->loadParsedConfig(std::move(map), QStringLiteral("direct_fallback"));
}

ConfigAccessorState BoardConfig::state()
{
    return requireAccessor().state();
}

std::optional<QString> BoardConfig::lastError()
{
    return requireAccessor().lastError();
}

BoardConfigProvider BoardConfig::provider()
{
    requireAccessor();
    return BoardConfigProvider(facade().accessor);
}

// The connection belongs to the present accessor. After a reset and a new initialize the listener
// hears nothing until it is registered again; configChangesAcrossResets is there for listeners
// that should stay. Calls are queued, so the listener runs from the event loop of the context's
// thread, and the connection ends when the context is destroyed.
QMetaObject::Connection BoardConfig::onStateChange(QObject* context, std::function<void(ConfigAccessorState)> listener)
{
    requireAccessor();
    return QObject::connect(facade().accessor.get(), &BoardConfigAccessor::stateChanged, context, std::move(listener),
                            Qt::QueuedConnection);
}

QMetaObject::Connection BoardConfig::onConfigChange(QObject* context, std::function<void(const Json&)> listener)
{
    requireAccessor();
    // A queued call can run after reset has dropped the accessor; lock then fails and the listener
    // is skipped. A shared_ptr in the lambda would be held by the accessor's own connection and
    // keep the accessor alive.
    std::weak_ptr<BoardConfigAccessor> weak = facade().accessor;
    return QObject::connect(
        facade().accessor.get(), &BoardConfigAccessor::configurationChanged, context,
        [weak, listener = std::move(listener)] {
            // The stats are read when the call is delivered, so they can be newer than the change
            // that caused it.
            if (const auto accessor = weak.lock())
                listener(accessor->getConfigStats());
        },
        Qt::QueuedConnection);
}

// The relay does not belong to an accessor: initialize connects each new one to it, so a listener
// needs to connect once.
BoardConfigRelay& BoardConfig::configChangesAcrossResets()
{
    static BoardConfigRelay relay;
    return relay;
}

// Does nothing without an accessor or a loaded document. A failure in the try block is logged and
// not passed on, so the caller cannot tell from the task whether the snapshot was written.
QCoro::Task<> BoardConfig::persistSnapshot()
{
    auto accessor = facade().accessor;
    if (!accessor || !accessor->rawDocument())
        co_return;
    try {
        // The mode is saved with the document because restoreSnapshot accepts a snapshot only
        // under the mode that wrote it.
        const Json snapshot { { "data", *accessor->rawDocument() },
                              { "timestamp", QDateTime::currentMSecsSinceEpoch() },
                              { "ossMode", OssModeManager::currentMode } };
        const QString plainText = QString::fromStdString(snapshot.dump());
        const QString protectedText = co_await DataProtection::instance().protectText(plainText);
        const auto store = KeyValueStore::shared();
        // A missing store is thrown as an error so that it takes the same way into the log as a
        // failed write.
        if (!store)
            throw std::runtime_error("the preferences are not available");
        store->setString(QString::fromLatin1(kSnapshotKey), protectedText);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("[BoardConfig] persistSnapshot 失败（可能 OSS 配置超 SP 容量）: ")
                          + QString::fromUtf8(e.what()));
    }
}

// True means that the snapshot was loaded and that at least one panel address is left after the
// whitelist. False does not prove that nothing was loaded: a document without a usable address
// stays in the accessor. Exceptions also end as false.
QCoro::Task<bool> BoardConfig::restoreSnapshot()
{
    try {
        const auto store = KeyValueStore::shared();
        const auto stored = store ? store->getString(QString::fromLatin1(kSnapshotKey)) : std::nullopt;
        if (!stored)
            co_return false;
        // Written by older versions in the clear; rewritten protected below.
        const bool plain = !DataProtection::isProtectedText(*stored);
        QString text = *stored;
        if (!plain) {
            // Text that cannot be opened gives false and stays in the store.
            const auto opened = co_await DataProtection::instance().unprotectText(*stored);
            if (!opened)
                co_return false;
            text = *opened;
        }
        const Json snapshot = strictJsonParse(text.toStdString());
        if (!snapshot.is_object())
            co_return false;
        const auto mode = snapshot.find("ossMode");
        // A snapshot without a numeric mode counts as mode 0, so it is accepted only while the
        // current mode is 0.
        int snapshotMode = 0;
        if (mode != snapshot.end() && mode->is_number()) {
            // Out of int's range the conversion is undefined; no such value is a mode.
            const double value = mode->get<double>();
            // The fraction is cut off, so 1.0 gives 1, while 1e12 gives -1.
            snapshotMode = std::abs(value) < 1e9 ? int(value) : -1;
        }
        if (snapshotMode != OssModeManager::currentMode) {
            // A snapshot of another mode is removed and not just skipped, so switching back to
            // that mode later does not find it again.
            co_await clearSnapshot();
            co_return false;
        }
        const auto data = snapshot.find("data");
        if (data == snapshot.end() || !data->is_object())
            co_return false;
        auto accessor = facade().accessor;
        if (!accessor)
            co_return false;
        co_await accessor->loadParsedConfig(*data, QStringLiteral("disk_snapshot"));
        // This must follow the load: persistSnapshot saves the accessor's raw document and not the
        // text read above.
        if (plain)
            co_await persistSnapshot();
        co_return !allPanelUrls().isEmpty();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> BoardConfig::clearSnapshot()
{
    removePreference(QString::fromLatin1(kSnapshotKey));
    co_return;
}

QCoro::Task<> BoardConfig::clearRacingCache()
{
    removePreference(QString::fromLatin1(kRacingCacheKey));
    co_return;
}

std::shared_ptr<DomainRacer> BoardConfig::domainRacer()
{
    return facade().racer;
}

void BoardConfig::setDomainRacer(std::shared_ptr<DomainRacer> racer)
{
    facade().racer = std::move(racer);
}

// Gives nullopt when there is no subscription section, when no entry yields an address and when
// the race has no winner. The accessor reference is not used after the co_await, so a reset during
// the race does not matter to it.
QCoro::Task<std::optional<QString>> BoardConfig::getFastestSubscriptionUrl(QString token, bool encrypted)
{
    const auto& accessor = requireAccessor();
    const auto parsed = accessor.parsedConfiguration();
    if (!parsed || !parsed->subscription || parsed->subscription->urls.isEmpty())
        co_return std::nullopt;
    QStringList addresses;
    for (const auto& entry : parsed->subscription->urls) {
        const QString address = entry.buildSubscriptionUrl(token, encrypted);
        if (!address.isEmpty())
            addresses << address;
    }
    if (addresses.isEmpty())
        co_return std::nullopt;
    // A shared_ptr of its own keeps the racer alive during the race, even if setDomainRacer
    // installs another. When none is installed, one is made for this call alone.
    auto racer = domainRacer();
    if (!racer)
        racer = std::make_shared<FirstAnswerRacer>(accessor.apiPrefix());
    // Every address is probed through every proxy: a document of thousands
    // of each would start millions of connections at once.
    QStringList proxies = allProxyUrls();
    // One list over its limit is enough to get here. The message is written before the cut, so it
    // shows the full sizes.
    if (addresses.size() > kMaxRacedSubscriptionUrls || proxies.size() > kMaxRacedProxies) {
        commonPrint().log(
            QStringLiteral("[BoardConfig] 订阅竞速只取前 %1 个地址、前 %2 个代理 (配置有 %3 个地址、%4 个代理)")
                .arg(kMaxRacedSubscriptionUrls)
                .arg(kMaxRacedProxies)
                .arg(addresses.size())
                .arg(proxies.size()));
        // mid keeps the order, so the entries listed first are the ones raced; a list already
        // within its limit comes back whole.
        addresses = addresses.mid(0, kMaxRacedSubscriptionUrls);
        proxies = proxies.mid(0, kMaxRacedProxies);
    }
    const auto winner = co_await racer->raceSelectFastestDomain(addresses, false, proxies);
    if (!winner)
        co_return std::nullopt;
    co_return winner->domain;
}

// Addresses are normalised in every case. The filter is left out when the whitelist is off or the
// mode is 1.
QStringList BoardConfig::applyPanelWhitelist(const QStringList& addresses)
{
    const QStringList normalised = splitPanelUrls(addresses);
    if (!DomainWhitelist::enabled() || OssModeManager::currentMode == 1)
        return normalised;
    const QStringList kept = DomainWhitelist::filter(normalised);
    // Both sizes are taken after normalising, so the message counts what the filter dropped: 3
    // kept of 5 is logged as 2/5. The result may be empty.
    if (kept.size() != normalised.size()) {
        commonPrint().log(
            QStringLiteral("[BoardConfig] 反投毒:面板域名白名单丢弃 %1/%2 个越界地址(不在 ZUVI_ALLOWED_DOMAINS 内)")
                .arg(normalised.size() - kept.size())
                .arg(normalised.size()));
    }
    return kept;
}

QList<ConfigEntry> BoardConfig::panelList()
{
    return requireAccessor().getPanelConfigList();
}

QStringList BoardConfig::allPanelUrls()
{
    QStringList urls;
    for (const auto& entry : panelList())
        urls << entry.url;
    return applyPanelWhitelist(urls);
}

std::optional<QString> BoardConfig::panelUrl()
{
    return requireAccessor().getFirstPanelUrl();
}

QList<ProxyInfo> BoardConfig::proxyList()
{
    return requireAccessor().getProxyConfigList();
}

QStringList BoardConfig::allProxyUrls()
{
    QStringList urls;
    for (const auto& proxy : proxyList())
        urls << proxy.url;
    return urls;
}

std::optional<SubscriptionInfo> BoardConfig::subscriptionInfo()
{
    // No parsed document and a document without a subscription section both give nullopt, which
    // subscriptionUrlList turns into an empty list.
    const auto parsed = requireAccessor().parsedConfiguration();
    return parsed ? parsed->subscription : std::nullopt;
}

QList<SubscriptionUrlInfo> BoardConfig::subscriptionUrlList()
{
    const auto info = subscriptionInfo();
    return info ? info->urls : QList<SubscriptionUrlInfo>();
}

QStringList BoardConfig::allSubscriptionUrls()
{
    QStringList urls;
    for (const auto& entry : subscriptionUrlList())
        urls << entry.url;
    return urls;
}

// Unlike subscriptionInfo, this can be called before initialize and then gives nullopt.
std::optional<UpdateRichConfig> BoardConfig::updateConfig()
{
    const auto& accessor = facade().accessor;
    const auto parsed = accessor ? accessor->parsedConfiguration() : nullptr;
    return parsed ? parsed->update : std::nullopt;
}

QString BoardConfig::apiProxyUrl()
{
    static const QRegularExpression socks(QStringLiteral("^socks5h?://"), QRegularExpression::CaseInsensitiveOption);
    const QString raw = readOr<QString>(QString(), [](const auto& a) { return a.apiProxyRaw(); });
    return socks.match(raw).hasMatch() ? raw : QString();
}

// The other form of the same setting: text in braces. It is trimmed first, so " {name: a} " gives
// "{name: a}"; what stands between the braces is not checked.
QString BoardConfig::apiProxyNodeYaml()
{
    const QString raw = readOr<QString>(QString(), [](const auto& a) { return a.apiProxyRaw(); }).trimmed();
    return raw.startsWith(u'{') && raw.endsWith(u'}') ? raw : QString();
}

QList<NodeLine> BoardConfig::nodeLines()
{
    return readOr<QList<NodeLine>>({}, [](const auto& a) { return a.nodeLines(); });
}

QStringList BoardConfig::nodeLineKeep()
{
    return readOr<QStringList>({}, [](const auto& a) { return a.nodeLineKeep(); });
}

OrderedMap<QString, QString> BoardConfig::geoxUrl()
{
    return readOr<OrderedMap<QString, QString>>({}, [](const auto& a) { return a.geoxUrl(); });
}

QString BoardConfig::crispWebsiteId()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.crispWebsiteId(); });
}

QString BoardConfig::crispEmbedBase()
{
    QString base = readOr<QString>(QString(), [](const auto& a) { return a.crispEmbedBase(); }).trimmed();
    // Removes one trailing slash, so "host/chat/" becomes "host/chat". A lone "/" becomes empty
    // and so falls back to the default origin.
    if (base.endsWith(u'/'))
        base.chop(1);
    return base.isEmpty() ? QString::fromLatin1(kCrispDefaultOrigin) : base;
}

QString BoardConfig::salesmartlyToken()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.salesmartlyToken(); });
}

QString BoardConfig::chatwootBaseUrl()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.chatwootBaseUrl(); });
}

QString BoardConfig::chatwootWebsiteToken()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.chatwootWebsiteToken(); });
}

QStringList BoardConfig::customerServiceOrder()
{
    return readOr<QStringList>({}, [](const auto& a) { return a.customerServiceOrder(); });
}

// Chatwoot counts only with both its address and its token, while the other two need a single
// value. Before initialize the getters return empty strings, so the answer is false.
bool BoardConfig::hasCustomerService()
{
    return !salesmartlyToken().isEmpty() || !crispWebsiteId().isEmpty()
        || (!chatwootBaseUrl().isEmpty() && !chatwootWebsiteToken().isEmpty());
}

QString BoardConfig::websiteUrl()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.website(); });
}

QString BoardConfig::telegramGroupUrl()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.telegramGroup(); });
}

QString BoardConfig::inviteDomain()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.inviteDomain(); });
}

QString BoardConfig::fixedInviteCode()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.fixedInviteCode(); });
}

QString BoardConfig::imgbbApiKey()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.imgbbApiKey(); });
}

QList<RecommendApp> BoardConfig::recommendApps()
{
    return readOr<QList<RecommendApp>>({}, [](const auto& a) { return a.recommendApps(); });
}

// True before initialize, as are the switches that follow, down to invites.
bool BoardConfig::isTrafficDetailsEnabled()
{
    return readOr(true, [](const auto& a) { return a.trafficDetailsEnabled(); });
}

bool BoardConfig::isKnowledgeBaseEnabled()
{
    return readOr(true, [](const auto& a) { return a.knowledgeBaseEnabled(); });
}

bool BoardConfig::isGiftCardEnabled()
{
    return readOr(true, [](const auto& a) { return a.giftCardEnabled(); });
}

bool BoardConfig::isJoinGroupEnabled()
{
    return readOr(true, [](const auto& a) { return a.joinGroupEnabled(); });
}

bool BoardConfig::isCouponEnabled()
{
    return readOr(true, [](const auto& a) { return a.couponEnabled(); });
}

bool BoardConfig::isInviteEnabled()
{
    return readOr(true, [](const auto& a) { return a.inviteEnabled(); });
}

// From here on the switches are false before initialize, so check-in, mail login and subscription
// encryption stay off until an accessor reports them as on.
bool BoardConfig::isCheckinEnabled()
{
    return readOr(false, [](const auto& a) { return a.checkinEnabled(); });
}

bool BoardConfig::isMailLoginEnabled()
{
    return readOr(false, [](const auto& a) { return a.mailLoginEnabled(); });
}

bool BoardConfig::isSubscriptionEncrypted()
{
    return readOr(false, [](const auto& a) { return a.subscriptionEncrypted(); });
}

QString BoardConfig::subscriptionFlag()
{
    return readOr<QString>(QString(), [](const auto& a) { return a.subscriptionFlag(); });
}

} // namespace kestivo::account
