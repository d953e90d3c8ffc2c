/*
 * Gathers the panel's API objects, session token and transport behind one process-wide object. The
 * API objects are created through the factory on first use and cached in slots, and on dispose
 * they pass to the transport so that running requests can finish in them. One flag guards all of
 * this: while it is set, the transport, token manager and factory exist. Callers initialise first,
 * fetch API references when needed, and fetch them again after a rebuild.
 */
#pragma once

// The single entry point of the panel client: initialised by the account
// layer with the panel's address, API prefix and kind, rebuilt (dispose, then
// initialize) when those change.

#include "boardsdk/api_factory.h"
#include "boardsdk/auth_api.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_type.h"
#include "boardsdk/token_manager.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo::boardsdk {

// The answer of checkServersChanged: changed tells whether etag differs from the value passed in.
// Despite its name, etag holds the fingerprint computed from the body.
struct ServersCheck {
    bool changed = false;
    std::optional<QString> etag;
};

class BoardSDK {
public:
    // baseUrl and panelType must not be empty, or initialize throws. The three callbacks are moved
    // into the transport.
    struct InitOptions {
        QString baseUrl;
        QString apiPrefix;
        HttpConfig config;
        HttpService::PathEncryptor pathEncryptor;
        HttpService::NextUrlProvider nextUrlProvider;
        HttpService::EndpointHealthy onEndpointHealthy;
        QString panelType;
    };

    static BoardSDK& instance();

    QCoro::Task<> initialize(InitOptions options);
    // Does nothing when not initialised. The graceful flag is handed on to the transport's own
    // dispose.
    void dispose(bool graceful = false);
    bool isInitialized() const { return m_initialized; }
    // Gives xboard before the first initialize and the last kind after dispose, so check
    // isInitialized() first.
    PanelType panelType() const { return m_type; }

    AuthApi& auth();
    UserApi& user();
    TicketApi& ticket();
    InviteApi& invite();
    OrderApi& order();
    PaymentApi& payment();
    PlanApi& plan();
    NoticeApi& notice();
    ConfigApi& config();
    SubscriptionApi& subscription();
    std::shared_ptr<HttpService> httpService() const;
    std::shared_ptr<TokenManager> tokenManager() const;

    std::optional<QString> baseUrl() const;
    std::optional<QString> currentBaseUrl() const;
    void switchBaseUrl(const QString& address);
    void updateFallbackProxy(const std::optional<QString>& url);

    // False means the panel gave no token; other failures arrive as exceptions. Saving the token
    // is part of the call.
    QCoro::Task<bool> loginWithCredentials(QString email, QString password);
    QCoro::Task<bool> loginWithMailVerify(QString code);
    QCoro::Task<MailLinkSendResult> sendLoginMailLink(QString email);
    QCoro::Task<> logout();
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> clearToken();
    QCoro::Task<ServersCheck> checkServersChanged(std::optional<QString> previous);

private:
    // Private, so instance() is the way to get the object.
    BoardSDK() = default;
    void requireInitialized() const;
    /// The slot's object, created through the factory on first use.
    template <typename Api, typename Create> Api& lazy(std::unique_ptr<Api>& slot, Create create)
    {
        // Must come first: m_factory is null until initialize has run. The create argument is a
        // pointer to an ApiFactory member function, such as &ApiFactory::createAuthApi.
        requireInitialized();
        if (!slot)
            slot = ((*m_factory).*create)();
        return *slot;
    }

    /// Hands the slot's object to the transport, which keeps it while its requests run.
    template <typename Api> void retire(std::unique_ptr<Api>& slot)
    {
        // Moving out of the slot leaves it null, so lazy builds a new object next time. m_http
        // must still be set here.
        if (slot)
            m_http->keepWhileBusy(std::shared_ptr<Api>(std::move(slot)));
    }

    bool m_initialized = false;
    PanelType m_type = PanelType::xboard;
    QString m_baseUrl;
    std::shared_ptr<HttpService> m_http;
    std::shared_ptr<TokenManager> m_tokens;
    std::unique_ptr<ApiFactory> m_factory;
    // This slot and those below stay null until first use. Each one needs a matching retire call
    // in dispose.
    std::unique_ptr<AuthApi> m_auth;
    std::unique_ptr<UserApi> m_user;
    std::unique_ptr<TicketApi> m_ticket;
    std::unique_ptr<InviteApi> m_invite;
    std::unique_ptr<OrderApi> m_order;
    std::unique_ptr<PaymentApi> m_payment;
    std::unique_ptr<PlanApi> m_plan;
    std::unique_ptr<NoticeApi> m_notice;
    std::unique_ptr<ConfigApi> m_config;
    std::unique_ptr<SubscriptionApi> m_subscription;
};

} // namespace kestivo::boardsdk
