/*
 * Shares one client build among its callers. The first read() creates a Build and a Completer and
 * starts build() detached; runBuild() then picks the domain, loads the settings and initialises
 * the client, while later readers wait on the same Completer. invalidate() drops both and raises
 * the generation, which running coroutines notice through isCurrent() when they resume. Events
 * from the remote configuration, the inbound port and the client reach the Build through weak
 * pointers, so they do not keep a dropped one alive. The endpoint in use and its breaker live in
 * the Build, so a new build starts with no failure history.
 */
#include "account/services/board_sdk_provider.h"

#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/panel/panel_endpoint.h"
#include "account/services/builtin_proxy_url.h"
#include "account/services/domain_racing_service.h"
#include "account/services/user_agent_config.h"
#include "common/api_fallback.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"

#include <QRegularExpression>
#include <QTimer>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("sdk_provider"));
    return instance;
}

QString tag(const QString& text)
{
    return QStringLiteral("[BoardSdkProvider] ") + text;
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// State of one build attempt and of the client that came out of it. m_current and the running
// coroutines share its ownership, while the callbacks registered in runBuild() hold it weakly.
struct BoardSdkProvider::Build {
    // Copy of m_generation taken when the build started; a later invalidate() makes the two
    // differ.
    int generation = 0;
    // Unset until runBuild() has loaded the HTTP settings, which handleConfigChange() takes as a
    // sign that there is nothing to compare yet.
    std::optional<QString> fingerprint;
    // Unset means not determined yet, an empty string means determined and none. The change
    // handlers compare against this value to skip updates that would change nothing.
    std::optional<QString> fallbackProxy;
    /// Owns the debounce timer and the configuration subscription.
    QObject* context = new QObject();
    // Created by the first configuration change as a child of context, so it needs no deletion of
    // its own.
    QTimer* debounce = nullptr;
    EndpointFailover breaker;
    // Normalised address in use; nextUrl() books a failure on it and leaves it out of the next
    // choice.
    QString currentEndpoint;
    bool disposed = false;

    Build() = default;
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
    ~Build() { dispose(); }
    // Runs twice for an invalidated build, from invalidate() and again from the destructor; the
    // null check on context keeps the second run from deleting anything.
    void dispose()
    {
        disposed = true;
        if (context) {
            // Later: the disposal may run inside the timer's own signal.
            context->deleteLater();
            // onConfigChanged() tests this pointer, so a change that still arrives after the
            // disposal cannot create a new timer.
            context = nullptr;
            debounce = nullptr;
        }
    }
};

BoardSdkProvider& BoardSdkProvider::instance()
{
    static BoardSdkProvider provider;
    return provider;
}

BoardSdkProvider::BoardSdkProvider()
    : m_domainState(std::make_shared<MemoryPanelDomainState>())
{ }

void BoardSdkProvider::setDomainState(std::shared_ptr<PanelDomainState> state)
{
    // A null state is replaced by a memory form because runBuild() and nextUrl() dereference
    // m_domainState unchecked.
    m_domainState = state ? std::move(state) : std::make_shared<MemoryPanelDomainState>();
}

void BoardSdkProvider::setPanelUserAgent(std::function<QString(const QString&)> transform)
{
    m_panelUserAgent = std::move(transform);
}

QCoro::Task<boardsdk::BoardSDK*> BoardSdkProvider::read()
{
    if (!m_pending) {
        auto state = std::make_shared<Build>();
        state->generation = ++m_generation;
        // Set before build() is called: a QCoro task starts running at the call, and its
        // isCurrent() checks compare against m_current.
        m_current = state;
        m_pending = Completer<boardsdk::BoardSDK*>::create();
        detachTask(build(state, m_pending));
    }
    // The local reference keeps the Completer alive when invalidate() resets m_pending during the
    // wait; such a reader still receives the outcome of the old build.
    auto pending = m_pending;
    co_return co_await pending->future();
}

void BoardSdkProvider::invalidate()
{
    ++m_generation;
    m_pending.reset();
    // Without a build since the last invalidation the client is left alone and the call merely
    // raises the counters.
    if (auto state = std::exchange(m_current, nullptr)) {
        state->dispose();
        try {
            boardsdk::BoardSDK::instance().dispose(true);
            logger().info(tag(QStringLiteral("onDispose: SDK 已 dispose(在途请求不打断)")));
        } catch (const std::exception& e) {
            logger().warning(tag(QStringLiteral("onDispose: SDK dispose 抛错 (忽略): ")) + errorText(e));
        }
    }
    // Comes last, after the build is forgotten: a watcher that answers by calling read() then
    // starts a new build instead of joining the dropped one.
    m_invalidations->set(m_invalidations->get() + 1);
}

bool BoardSdkProvider::isCurrent(const Build& state) const
{
    return m_current.get() == &state && !state.disposed && state.generation == m_generation;
}

void BoardSdkProvider::bailIfSuperseded(const Build& state) const
{
    // Meant for the points after a co_await, during which invalidate() may have run. The exception
    // unwinds runBuild() and reaches the waiting readers through the Completer.
    if (!isCurrent(state))
        throw SdkBuildSuperseded();
}

QCoro::Task<> BoardSdkProvider::build(std::shared_ptr<Build> state,
                                      std::shared_ptr<Completer<boardsdk::BoardSDK*>> done)
{
    // The task runs detached, so its own result is not awaited by the readers. Whatever runBuild()
    // throws is handed to the Completer; otherwise they would wait forever.
    try {
        boardsdk::BoardSDK* sdk = co_await runBuild(state);
        done->complete(sdk);
    } catch (...) {
        done->completeError(std::current_exception());
    }
}

QCoro::Task<boardsdk::BoardSDK*> BoardSdkProvider::runBuild(std::shared_ptr<Build> state)
{
    std::weak_ptr<Build> weak = state;
    ApiFallback::setOnInboundPortChanged([this, weak](int) {
        if (auto alive = weak.lock())
            detachTask(handleInboundPortChange(alive));
    });
    // Connected before the first co_await so that changes during the build are noticed too. The
    // context object is the receiver, and its deletion after dispose() ends the connection.
    QObject::connect(&BoardConfig::configChangesAcrossResets(), &BoardConfigRelay::changed, state->context,
                     [this, weak] {
                         if (auto alive = weak.lock())
                             onConfigChanged(alive);
                     });
    try {
        logger().info(tag(QStringLiteral("开始初始化SDK")));
        QString domain = m_domainState->currentDomain();
        if (!domain.isEmpty()) {
            QStringList reachable;
            for (const auto& result : m_domainState->reachableDomains())
                reachable << result.domain;
            const QStringList panels = BoardConfig::allPanelUrls();
            const QString resolved = resolveRebuildDomain(domain, panels, reachable);
            // When resolveRebuildDomain() offers no other address, the chosen one is kept even if
            // the panel list does not allow it; that case is only logged.
            if (resolved != domain) {
                logger().warning(tag(QStringLiteral("已选定的地址 ")) + maskDomain(domain)
                                 + QStringLiteral(" 不在当前面板列表 → 改用已实测可达的 ") + maskDomain(resolved));
                domain = resolved;
            } else if (!panelListAllows(panels, domain)) {
                logger().warning(
                    tag(QStringLiteral("已选定的地址 ")) + maskDomain(domain)
                    + QStringLiteral(" 不在当前面板列表,新列表暂无已实测可达地址 → 先沿用,等后台竞速切换"));
            }
        }
        if (domain.isEmpty()) {
            logger().warning(tag(QStringLiteral("⚠️ domainStatusProvider 无域名，执行降级方案")));
            // The refresh is awaited just for an empty list; with panels at hand the first one is
            // taken without waiting for the network.
            if (BoardConfig::allPanelUrls().isEmpty()) {
                logger().info(tag(QStringLiteral("面板URL列表为空，先加载远程配置...")));
                try {
                    co_await BoardConfig::refresh();
                    logger().info(
                        tag(QStringLiteral("远程配置加载完成，面板数: %1").arg(BoardConfig::allPanelUrls().size())));
                } catch (const std::exception& e) {
                    // Not fatal here: if the list stays empty, domain stays empty too and the
                    // check further down ends the build.
                    logger().warning(tag(QStringLiteral("远程配置加载失败: ")) + errorText(e));
                }
                // Stands outside the inner try on purpose: SdkBuildSuperseded is a std::exception,
                // and the handler above would swallow it as a failed refresh.
                bailIfSuperseded(*state);
            }
            const QStringList panels = BoardConfig::allPanelUrls();
            if (!panels.isEmpty()) {
                domain = panels.first();
                logger().info(tag(QStringLiteral("降级使用第一个面板URL: ")) + maskUrl(domain));
            }
        }
        if (domain.isEmpty())
            throw std::runtime_error("无法连接服务器，请检查网络后重试");
        if (!BoardConfig::isInitialized())
            throw BoardConfigNotInitialized();
        const QString panelType = BoardConfig::provider().getPanelType();
        if (panelType.isEmpty())
            throw std::runtime_error("无法获取面板类型，请检查配置");
        boardsdk::HttpConfig httpConfig = co_await loadHttpConfig();
        bailIfSuperseded(*state);
        const QString apiPrefix = BoardConfig::provider().getApiPrefix();
        state->currentEndpoint = normalizePanelUrl(domain);
        // From here on the change handlers have values to compare with; the empty string below
        // records that the settings name no fallback proxy.
        state->fingerprint = sdkConfigFingerprint();
        state->fallbackProxy = httpConfig.fallbackProxyUrl.value_or(QString());
        bailIfSuperseded(*state);

        boardsdk::BoardSDK::InitOptions options;
        options.baseUrl = domain;
        options.apiPrefix = apiPrefix;
        options.config = httpConfig;
        // The client may call this long after the build has ended; once the Build is gone the
        // answer is none.
        options.nextUrlProvider = [this, weak]() -> QCoro::Task<std::optional<QString>> {
            auto alive = weak.lock();
            if (!alive)
                co_return std::nullopt;
            co_return co_await nextUrl(alive);
        };
        options.onEndpointHealthy = [this, weak](const QString& url) {
            if (auto alive = weak.lock())
                endpointHealthy(alive, url);
        };
        options.panelType = panelType;
        co_await boardsdk::BoardSDK::instance().initialize(std::move(options));
        logger().info(tag(QStringLiteral("SDK初始化成功（当前可达域名 %1，后台仍在补充）")
                              .arg(m_domainState->reachableDomains().size())));
        co_return &boardsdk::BoardSDK::instance();
    } catch (const SdkBuildSuperseded&) {
        // Handled ahead of std::exception, from which this type derives, so that a replaced build
        // is not logged as an error. It is rethrown because the readers still wait for an outcome.
        logger().info(tag(QStringLiteral("本次构建已被更新的一次取代,退出")));
        throw;
    } catch (const std::exception& e) {
        logger().error(tag(QStringLiteral("SDK初始化失败")), LogError::fromException(e));
        throw;
    }
}

QCoro::Task<boardsdk::HttpConfig> BoardSdkProvider::loadHttpConfig()
{
    try {
        boardsdk::HttpConfig config;
        const Json certificate = ConfigFileLoaderHelper::getCertificateConfig();
        const auto pathValue = certificate.find("path");
        // A path that is missing or not a JSON string counts as absent, so a wrong type cannot
        // make get() throw.
        const std::optional<QString> path = pathValue != certificate.end() && pathValue->is_string()
            ? std::optional<QString>(QString::fromStdString(pathValue->get<std::string>()))
            : std::nullopt;
        const auto enabledValue = certificate.find("enabled");
        // Only an explicit false switches this off: an entry with a non-empty path and no
        // "enabled" turns pinning on, and so does "enabled": 0, since a number is not a boolean.
        const bool enabled
            = enabledValue == certificate.end() || !enabledValue->is_boolean() || enabledValue->get<bool>();
        config.enableCertificatePinning = enabled && path && !path->isEmpty();
        config.certificatePath = enabled ? path : std::nullopt;
        config.ignoreCertificateHostname = false;
        config.proxyUrl.reset();

        const QString configured = BoardConfig::apiProxyUrl();
        if (!configured.isEmpty()) {
            config.fallbackProxyUrl = configured;
            logger().info(tag(QStringLiteral("OSS 配了 SOCKS5 URL，SDK 直连优先，兜底走: "))
                          + DomainRacingService::proxyForDisplay(configured));
        } else {
            // Taken without asking for an active port, unlike in builtinProxyUrl(), so a later
            // comparison in the change handlers can find a difference and patch the client.
            config.fallbackProxyUrl = co_await ApiFallback::inboundSocksUrlWithAuth();
            const QString port = QString::number(ApiFallback::inboundPort());
            const QString nodes = BoardConfig::apiProxyNodeYaml();
            if (!nodes.isEmpty())
                logger().info(tag(QStringLiteral("OSS 配了 Clash 节点（type=")) + extractType(nodes)
                              + QStringLiteral("），SDK 直连优先，兜底走 mihomo 本地入口 127.0.0.1:") + port
                              + QStringLiteral("(带认证)"));
            else
                logger().info(tag(QStringLiteral("OSS 没配内置代理，SDK 直连优先，兜底借用户节点(本地入口 127.0.0.1:"))
                              + port + u')');
        }

        const QString application = UserAgentConfig::applicationUserAgent();
        QString userAgent = application;
        if (m_panelUserAgent) {
            try {
                // The transform may throw anything. Its failure must not reach the outer handler,
                // which would discard all the settings gathered so far.
                userAgent = m_panelUserAgent(application);
            } catch (...) {
                userAgent = application;
            }
        }
        if (!userAgent.isEmpty())
            config.userAgent = userAgent;
        // Copied now, so a later change of these static values takes effect with the next call.
        config.connectTimeoutSeconds = connectTimeoutSeconds;
        config.receiveTimeoutSeconds = receiveTimeoutSeconds;
        config.sendTimeoutSeconds = 30;
        co_return config;
    } catch (const std::exception& e) {
        logger().error(tag(QStringLiteral("加载HTTP配置失败，使用默认配置")), LogError::fromException(e));
        // A new object, so that no half-filled settings leave the method; runBuild() carries on
        // with it.
        co_return boardsdk::HttpConfig {};
    }
}

QString BoardSdkProvider::sdkConfigFingerprint()
{
    if (!BoardConfig::isInitialized())
        return {};
    try {
        const BoardConfigProvider provider = BoardConfig::provider();
        // The separator keeps the two parts apart: without it "ab" with "c" and "a" with "bc"
        // would give the same fingerprint and a needed rebuild would be missed.
        return provider.getPanelType() + QChar(0x0001) + provider.getApiPrefix();
    } catch (...) {
        return {};
    }
}

QString BoardSdkProvider::extractType(const QString& yaml)
{
    // The quotes are optional so that YAML and JSON spellings both match. A text with "type: ss"
    // and later "type: vmess" yields "2 个: ss/vmess"; a single match yields the bare type.
    static const QRegularExpression pattern(QStringLiteral("\"?type\"?\\s*:\\s*\"?(\\w+)"));
    QStringList types;
    auto matches = pattern.globalMatch(yaml);
    while (matches.hasNext())
        types << matches.next().captured(1);
    if (types.isEmpty())
        return QStringLiteral("?");
    if (types.size() == 1)
        return types.first();
    return QStringLiteral("%1 个: ").arg(types.size()) + types.join(u'/');
}

void BoardSdkProvider::onConfigChanged(std::shared_ptr<Build> state)
{
    if (!state->context)
        return;
    if (!state->debounce) {
        state->debounce = new QTimer(state->context);
        state->debounce->setSingleShot(true);
        std::weak_ptr<Build> weak = state;
        QObject::connect(state->debounce, &QTimer::timeout, state->context, [this, weak] {
            if (auto alive = weak.lock())
                detachTask(handleConfigChange(alive));
        });
    }
    // Starting a running timer restarts it, so a burst is handled once: changes at 0, 200 and 400
    // ms lead to one check at about 900 ms.
    state->debounce->start(kDebounceMs);
}

QCoro::Task<> BoardSdkProvider::handleConfigChange(std::shared_ptr<Build> state)
{
    // A disposed Build can still get here, because its timer is deleted later and a coroutine may
    // keep the Build alive.
    if (!isCurrent(*state))
        co_return;
    if (!state->fingerprint) {
        logger().info(tag(QStringLiteral("OSS 配置变化:本次构建还没读配置,会直接用上最新的,不重建")));
        co_return;
    }
    // Panel kind and prefix are handed over at initialisation, so a difference needs a new build;
    // invalidate() drops the old one and the next read() makes it.
    if (sdkConfigFingerprint() != *state->fingerprint) {
        logger().info(tag(QStringLiteral("OSS 配置变化(面板类型 / API 前缀变了), 触发 SDK invalidate (下次访问重建)")));
        invalidate();
        co_return;
    }
    const auto builtin = co_await builtinProxyUrl();
    const QString proxy = builtin.value_or(QString());
    // Checked again after the co_await: the client is one shared instance, and a dropped build
    // must not write its proxy into the client of a newer one.
    if (!isCurrent(*state))
        co_return;
    if (proxy == state->fallbackProxy) {
        logger().info(tag(QStringLiteral("OSS 配置变化但不影响 SDK(面板地址原地换址,兜底代理没变),不重建")));
        co_return;
    }
    state->fallbackProxy = proxy;
    try {
        boardsdk::BoardSDK::instance().updateFallbackProxy(proxy.isEmpty() ? std::nullopt : std::optional(proxy));
        logger().info(tag(QStringLiteral("OSS 里内置代理变了:已原地更新兜底代理,不重建 SDK")));
    } catch (const std::exception& e) {
        // A client that cannot be patched is dropped as a whole, so that the next read() builds it
        // with the new settings.
        logger().warning(tag(QStringLiteral("原地更新兜底代理失败,改为重建: ")) + errorText(e));
        invalidate();
    }
}

QCoro::Task<> BoardSdkProvider::handleInboundPortChange(std::shared_ptr<Build> state)
{
    // Before the settings are loaded there is no proxy in use that could be replaced.
    if (!state->fallbackProxy)
        co_return;
    const auto builtin = co_await builtinProxyUrl();
    const QString proxy = builtin.value_or(QString());
    // With a configured API proxy builtinProxyUrl() returns that address whatever the inbound port
    // is, so a port change ends here.
    if (!isCurrent(*state) || proxy == state->fallbackProxy)
        co_return;
    state->fallbackProxy = proxy;
    try {
        boardsdk::BoardSDK::instance().updateFallbackProxy(proxy.isEmpty() ? std::nullopt : std::optional(proxy));
        logger().info(tag(QStringLiteral("本机兜底入口换了端口,已原地更新")));
    } catch (const std::exception& e) {
        logger().warning(tag(QStringLiteral("更新本机兜底入口端口失败(忽略): ")) + errorText(e));
    }
}

QCoro::Task<std::optional<QString>> BoardSdkProvider::nextUrl(std::shared_ptr<Build> state)
{
    try {
        const auto current = boardsdk::BoardSDK::instance().currentBaseUrl();
        if (current && !current->isEmpty())
            state->currentEndpoint = normalizePanelUrl(*current);
    } catch (...) {
        // An uninitialised client keeps the endpoint the build chose.
    }
    // Being asked for another address counts as a failure of the current one. It is recorded
    // before the choice so that the breaker already takes it into account.
    state->breaker.recordFailure(state->currentEndpoint);
    QStringList panels;
    try {
        panels = BoardConfig::allPanelUrls();
    } catch (...) {
        panels.clear();
    }
    QList<DomainRacingResult> kept;
    for (const auto& result : m_domainState->reachableDomains()) {
        if (panelListAllows(panels, result.domain))
            kept << result;
    }
    // Measured addresses come first, then the rest of the panel list, without duplicates: measured
    // A and B with panels B and C give A, B, C.
    QStringList candidates;
    for (const auto& result : kept) {
        if (!candidates.contains(result.domain))
            candidates << result.domain;
    }
    for (const auto& panel : panels) {
        const QString normalized = normalizePanelUrl(panel);
        if (!candidates.contains(normalized))
            candidates << normalized;
    }
    // Measurements seed the breaker just for addresses it has not met; recording them for the
    // others would cover up failures noted since the race.
    for (const auto& result : kept) {
        if (!state->breaker.knows(result.domain))
            state->breaker.recordSuccess(result.domain, result.responseTime);
    }
    const auto pick = state->breaker.pickNext(candidates, { state->currentEndpoint });
    // A pick that the breaker does not hold available is refused, and the caller gets none.
    if (pick && state->breaker.isAvailable(*pick)) {
        // Remembered at once, so that the next failure is booked on this address even if the
        // client cannot report its own.
        state->currentEndpoint = *pick;
        logger().warning(tag(QStringLiteral("🔄 故障转移(健康感知)→ ")) + maskUrl(*pick) + QStringLiteral(" [")
                         + enumName(state->breaker.stateOf(*pick)) + u']');
        co_return pick;
    }
    logger().warning(tag(QStringLiteral("所有候选均在冷却或已试尽,放弃本次故障转移")));
    co_return std::nullopt;
}

void BoardSdkProvider::endpointHealthy(const std::shared_ptr<Build>& state, const QString& url)
{
    const QString normalized = normalizePanelUrl(url);
    // An answer from a healthy endpoint is not recorded; success is noted when the endpoint was in
    // another state, which lets it recover.
    if (state->breaker.stateOf(normalized) != EndpointState::healthy)
        state->breaker.recordSuccess(normalized);
}

} // namespace kestivo::account
