#pragma once

// The provider's encrypted subscription, fetched by token: the address comes
// from the remote configuration's subscription section (raced over its hosts
// when asked), the body is fetched directly with retries and, as a last
// resort, through the downloader's fallback chain, and then decrypted with
// the account backend's cipher helper. Every failure is reported inside the
// result; nothing is thrown.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo::subscription {

struct SubscriptionResult {
    bool success = false;
    /// The plain configuration text.
    std::optional<QString> data;
    /// `data` came out of decryption.
    bool encryption = false;
    /// The key that decrypted the data: never logged or shown.
    std::optional<QString> keyUsed;
    std::optional<QString> subscriptionUserinfo;
    std::optional<QString> error;

    static SubscriptionResult succeeded(QString data, bool encryption, std::optional<QString> keyUsed,
                                        std::optional<QString> userinfo);
    static SubscriptionResult failure(QString error);
    /// Shows neither the key nor the data.
    QString toString() const;
};

/// The outcome of one fetch: the payload (the "data" text of a JSON wrapper,
/// else the whole body).
struct DataResult {
    bool success = false;
    QString data;
    std::optional<QString> subscriptionUserinfo;
    std::optional<QString> error;

    static DataResult succeeded(QString data, std::optional<QString> userinfo);
    static DataResult failure(QString error);
};

class EncryptedSubscriptionService {
public:
    struct Timings {
        std::chrono::milliseconds head { 30000 };
        std::chrono::milliseconds body { 30000 };
        /// The wait before retry n is n times this.
        std::chrono::milliseconds retryStep { 2000 };
    };
    /// Process-wide; tests shorten them.
    static Timings& timings();

    /// The signed-in account's subscription address from the panel; by
    /// default asked of the panel client once it is ready.
    static std::function<QCoro::Task<QString>()> loginSubscribeUrl;
    /// The built-in fallback proxy of the last-resort route.
    static std::function<QCoro::Task<std::optional<QString>>()> fallbackProxyUrl;

    static QCoro::Task<SubscriptionResult> getSubscriptionSmart(std::optional<QString> token, bool race, bool encrypt);
    static QCoro::Task<SubscriptionResult> getEncryptedSubscription(QString token, bool race, bool encrypt);
    static QCoro::Task<SubscriptionResult> getEncryptedSubscriptionFromLogin(bool race, bool encrypt);
    static QCoro::Task<SubscriptionResult> fallbackToNormalSubscription(QString token, bool race);

    /// Three direct attempts, then the downloader's fallback chain.
    static QCoro::Task<DataResult> fetchEncryptedData(QString address);
    static DataResult parseBody(const QString& body, const std::optional<QString>& userinfo);
};

} // namespace kestivo::subscription
