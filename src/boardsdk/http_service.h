#pragma once

// The transport of the panel SDK: a main client that connects directly and a
// fallback client, built on first need, that reaches the panel through a
// SOCKS proxy. Both run every request through their interceptor chains; GET
// and POST return the common answer map or throw one BoardException.

#include "boardsdk/certificate_verifier.h"
#include "boardsdk/fallback_proxy.h"
#include "boardsdk/http_config.h"
#include "boardsdk/panel_client.h"
#include "boardsdk/token_manager.h"
#include "common/async/completer.h"
#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QSslCertificate>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo::boardsdk {

class HttpService : public std::enable_shared_from_this<HttpService> {
public:
    using PathEncryptor = std::function<QCoro::Task<QString>(QString)>;
    using NextUrlProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using EndpointHealthy = std::function<void(const QString&)>;

    struct Options {
        QString baseUrl;
        QString apiPrefix;
        HttpConfig config;
        PathEncryptor pathEncryptor;
        NextUrlProvider nextUrlProvider;
        EndpointHealthy onEndpointHealthy;
        std::shared_ptr<TokenManager> tokenManager;
        bool xboard = false;
    };

    struct ConditionalResult {
        std::optional<QString> body;
        std::optional<QString> etag;
        int status = 0;
    };

    // Hook slots, filled by the application before the panel is first used.
    static std::function<std::optional<QString>()> contentLanguage;
    static std::function<std::optional<qint64>()> transitionEpoch;
    static std::function<QCoro::Task<bool>()> awaitTransitionSettled;
    static std::function<void(const QSslCertificate&)> onUntrustedCertificate;

    static constexpr qint64 kRequestBudgetMs = 45000;
    static constexpr int kMaxFailovers = 3;
    /// Milliseconds of a monotonic stopwatch started on first use.
    static qint64 monoMs();
    /// More than 45 s have passed since the request's first attempt.
    static bool budgetSpent(const PanelRequest& request);
    /// Shortens a request's time-outs before it is resent.
    static void impatient(PanelRequest& request, std::optional<int> connectMs = 6000,
                          std::optional<int> receiveMs = 12000);
    static bool isTransitionRetryable(const TransportError& error, const PanelRequest& request);
    /// The error with the panel's message taken from its answer, if any.
    static TransportError extractError(const TransportError& error);
    /// The exception a caller sees for a transport error.
    [[noreturn]] static void throwConverted(const TransportError& error);
    /// Sign-in paths are logged at information level.
    static bool isSignInPath(const QString& path);

    static QCoro::Task<std::shared_ptr<HttpService>> create(Options options);
    ~HttpService();

    QCoro::Task<Json> getRequest(QString path, Json extra = Json::object());
    QCoro::Task<Json> postRequest(QString path, Json body, Json extra = Json::object(),
                                  std::optional<int> receiveTimeoutMs = std::nullopt);
    QCoro::Task<ConditionalResult> conditionalGet();

    QString currentBaseUrl() const;
    void switchBaseUrl(const QString& address);
    void updateFallbackProxy(const std::optional<QString>& url);
    void dispose(bool graceful);
    /// Keeps the object alive until no request of this transport is in flight
    /// (the API objects of a disposed SDK whose requests are still running).
    void keepWhileBusy(std::shared_ptr<void> object);

    // What the chain stages share.
    const Options& options() const { return m_options; }
    PanelClient& mainClient() { return *m_main; }
    std::shared_ptr<PanelClient> mainClientPtr() { return m_main; }
    /// The fallback client, built on first need.
    std::shared_ptr<PanelClient> fallbackClient();
    std::shared_ptr<PanelClient> existingFallbackClient() const { return m_fallback; }
    FallbackProxy& fallbackProxy() { return m_proxy; }
    const CertificateVerifier& certificates() const { return m_certificates; }
    bool hasPathEncryptor() const { return bool(m_options.pathEncryptor); }
    /// Moves both clients to the address.
    void setBaseUrlEverywhere(const QString& address);

    struct SwitchWindow {
        qint64 atMs = 0;
        QString target;
    };
    std::optional<SwitchWindow> switchWindow;
    /// Asks nextUrlProvider; concurrent callers share one call.
    QCoro::Task<std::optional<QString>> nextUrl();

private:
    /// Counts one request of a caller while it runs.
    class InFlight {
    public:
        explicit InFlight(HttpService& service);
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        std::shared_ptr<HttpService> m_service;
    };

    explicit HttpService(Options options);
    void releaseWhenIdle();
    void buildMainClient();
    QCoro::Task<PanelResponse> timed(PanelRequest request);
    QCoro::Task<Json> send(PanelRequest request);

    Options m_options;
    CertificateVerifier m_certificates;
    FallbackProxy m_proxy;
    std::shared_ptr<PanelClient> m_main;
    std::shared_ptr<PanelClient> m_fallback;
    std::shared_ptr<PanelInterceptor> m_auth;
    std::shared_ptr<Completer<std::optional<QString>>> m_pendingNext;
    int m_inFlight = 0;
    std::vector<std::shared_ptr<void>> m_keptAlive;
};

} // namespace kestivo::boardsdk
