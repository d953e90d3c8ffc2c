/*
 * Owns the panel client's life cycle and joins its parts: token manager, transport, factory and
 * the API objects made on demand. initialize builds everything in locals and publishes it at the
 * end; dispose takes it down in reverse and leaves the object ready for another initialize. In
 * between, the sign-in methods call the API object and then store or clear the token. Calls that
 * need the parts throw ConfigException when the SDK is not initialised, while the address helpers
 * quietly return nothing or do nothing.
 */
#include "boardsdk/board_sdk.h"

#include "boardsdk/board_exceptions.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "boardsdk/servers_fingerprint.h"

namespace kestivo::boardsdk {

BoardSDK& BoardSDK::instance()
{
    static BoardSDK sdk;
    return sdk;
}

void BoardSDK::requireInitialized() const
{
    if (!m_initialized)
        throw ConfigException(QStringLiteral("BoardSDK is not initialized. Call initialize() first."));
}

QCoro::Task<> BoardSDK::initialize(InitOptions options)
{
    // A second call changes nothing: its options are dropped with a warning, even if they differ.
    // New settings need dispose() first.
    if (m_initialized) {
        SdkLogger::w(QStringLiteral("SDK is already initialized. Call dispose() first if you want to re-initialize."));
        co_return;
    }
    if (options.baseUrl.isEmpty())
        throw ConfigException(QStringLiteral("Base URL cannot be empty"));
    if (options.panelType.isEmpty())
        throw ConfigException(QStringLiteral("Panel type cannot be empty"));

    const PanelType type = panelTypeFromString(options.panelType);
    const QString baseUrl = stripTrailingSlash(options.baseUrl);
    auto tokens = std::make_shared<TokenManager>();
    // Started before the transport is created, which gets this same manager, so both sides work
    // with one token state.
    tokens->startInitialRead();

    HttpService::Options transport;
    transport.baseUrl = baseUrl;
    transport.apiPrefix = options.apiPrefix;
    transport.config = options.config;
    transport.pathEncryptor = std::move(options.pathEncryptor);
    transport.nextUrlProvider = std::move(options.nextUrlProvider);
    transport.onEndpointHealthy = std::move(options.onEndpointHealthy);
    transport.tokenManager = tokens;
    transport.xboard = type == PanelType::xboard;
    // Members are untouched until this await is over. If creation throws, the SDK stays
    // uninitialised and initialize can be called again.
    auto http = co_await HttpService::create(std::move(transport));

    m_type = type;
    m_baseUrl = baseUrl;
    m_tokens = std::move(tokens);
    m_http = std::move(http);
    m_factory = std::make_unique<ApiFactory>(type, m_http);
    // Set after all parts are in place, because the accessors dereference them on the strength of
    // this flag.
    m_initialized = true;
    SdkLogger::i(QStringLiteral("BoardSDK initialized with panel type: ") + enumText(type));
}

void BoardSDK::dispose(bool graceful)
{
    if (!m_initialized)
        return;
    // The token manager and the transport are told to shut down before the references to them are
    // dropped below.
    m_tokens->dispose();
    m_http->dispose(graceful);
    // Requests in flight still run in these objects; they go with the last one.
    retire(m_auth);
    // Each call empties its slot, so the next initialize starts with fresh API objects. A newly
    // added API slot needs its own line here, or it would keep an object tied to the old
    // transport.
    retire(m_user);
    retire(m_ticket);
    retire(m_invite);
    retire(m_order);
    retire(m_payment);
    retire(m_plan);
    retire(m_notice);
    retire(m_config);
    retire(m_subscription);
    m_factory.reset();
    // Must follow the retire calls, which go through m_http.
    m_http.reset();
    m_tokens.reset();
    m_initialized = false;
    SdkLogger::i(QStringLiteral("BoardSDK disposed"));
}

AuthApi& BoardSDK::auth()
{
    // Throws before initialize. The reference is good until dispose; after that, ask again and do
    // not reuse a stored one. The accessors below work the same way.
    return lazy(m_auth, &ApiFactory::createAuthApi);
}

UserApi& BoardSDK::user()
{
    return lazy(m_user, &ApiFactory::createUserApi);
}

SubscriptionApi& BoardSDK::subscription()
{
    return lazy(m_subscription, &ApiFactory::createSubscriptionApi);
}

ConfigApi& BoardSDK::config()
{
    return lazy(m_config, &ApiFactory::createConfigApi);
}

NoticeApi& BoardSDK::notice()
{
    return lazy(m_notice, &ApiFactory::createNoticeApi);
}

PlanApi& BoardSDK::plan()
{
    return lazy(m_plan, &ApiFactory::createPlanApi);
}

PaymentApi& BoardSDK::payment()
{
    return lazy(m_payment, &ApiFactory::createPaymentApi);
}

OrderApi& BoardSDK::order()
{
    return lazy(m_order, &ApiFactory::createOrderApi);
}

InviteApi& BoardSDK::invite()
{
    return lazy(m_invite, &ApiFactory::createInviteApi);
}

TicketApi& BoardSDK::ticket()
{
    return lazy(m_ticket, &ApiFactory::createTicketApi);
}

std::shared_ptr<HttpService> BoardSDK::httpService() const
{
    requireInitialized();
    return m_http;
}

std::shared_ptr<TokenManager> BoardSDK::tokenManager() const
{
    requireInitialized();
    return m_tokens;
}

// The configured address without its trailing slash. m_baseUrl keeps its text after dispose, so
// the flag decides whether it is shown.
std::optional<QString> BoardSDK::baseUrl() const
{
    return m_initialized ? std::optional<QString>(m_baseUrl) : std::nullopt;
}

std::optional<QString> BoardSDK::currentBaseUrl() const
{
    // Asks the transport, so unlike baseUrl() it is not tied to the address given at
    // initialisation.
    return m_initialized ? std::optional<QString>(m_http->currentBaseUrl()) : std::nullopt;
}

void BoardSDK::switchBaseUrl(const QString& address)
{
    if (m_initialized)
        m_http->switchBaseUrl(address);
}

void BoardSDK::updateFallbackProxy(const std::optional<QString>& url)
{
    if (m_initialized)
        m_http->updateFallbackProxy(url);
}

QCoro::Task<bool> BoardSDK::loginWithCredentials(QString email, QString password)
{
    const auto token = co_await auth().login(std::move(email), std::move(password));
    if (!token)
        co_return false;
    // The token is stored before true is returned, so a caller that sees true can go on to
    // signed-in requests.
    co_await saveToken(*token);
    co_return true;
}

QCoro::Task<bool> BoardSDK::loginWithMailVerify(QString code)
{
    const auto token = co_await auth().loginWithMailVerify(std::move(code));
    // Empty text counts as a failed sign-in, and whatever token was stored stays as it was.
    if (!token || token->isEmpty())
        co_return false;
    co_await saveToken(*token);
    co_return true;
}

QCoro::Task<MailLinkSendResult> BoardSDK::sendLoginMailLink(QString email)
{
    co_return co_await auth().sendLoginMailLink(std::move(email));
}

QCoro::Task<> BoardSDK::logout()
{
    // The panel call goes first, while the token is still stored for any request it makes. If it
    // throws, clearToken is not reached.
    co_await auth().logout();
    co_await clearToken();
}

QCoro::Task<> BoardSDK::saveToken(QString token)
{
    requireInitialized();
    // The local copy keeps the manager alive while this coroutine is suspended, even if dispose
    // resets m_tokens meanwhile.
    auto tokens = m_tokens;
    co_await tokens->saveToken(std::move(token));
}

QCoro::Task<> BoardSDK::clearToken()
{
    requireInitialized();
    auto tokens = m_tokens;
    co_await tokens->clearToken();
}

QCoro::Task<ServersCheck> BoardSDK::checkServersChanged(std::optional<QString> previous)
{
    requireInitialized();
    // Held locally for the same reason as the token manager in saveToken.
    auto http = m_http;
    const auto result = co_await http->conditionalGet();
    const auto fingerprint = serversFingerprintFromBody(result.body);
    // Absent values compare too: nothing before and nothing now is unchanged, but nothing before
    // and "a" now is a change. The new fingerprint is returned either way, for use as the next
    // previous.
    co_return ServersCheck { fingerprint != previous, fingerprint };
}

} // namespace kestivo::boardsdk
