/*
 * Finds the exit IP by racing several public services. Each check sends one request per service,
 * and the handlers of all replies share one small record that counts failures and marks the check
 * as settled. The first handler with a result settles the record, cancels the token to abort the
 * rest and completes the future on which the coroutine waits. The service list is either built in,
 * set by the caller, or parsed from a build value at the first check.
 */
#include "state/managers/request.h"

#include "common/app_http_client.h"
#include "common/async/completer.h"
#include "common/build_values.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/reply_limit.h"
#include "common/zuvi_http_overrides.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace kestivo {

namespace {

// An IP-information answer is a few hundred bytes of JSON.
constexpr qint64 kMaxIpAnswerBytes = 8 * 1024;

// Exceptions from the parsing are left to serviceResult, which counts them as a failure of that
// service.
IpInfo parseAnswer(const QByteArray& body, IpAnswerForm form)
{
    const Json json = readJson(std::string_view(body.constData(), size_t(body.size())));
    return form == IpAnswerForm::country ? IpInfo::fromCountryJson(json) : IpInfo::fromCountryCodeJson(json);
}

// Tells the caller that the check ran to its end but found no address, which is different from the
// error given on cancelling.
Result<IpInfo> successWithoutData()
{
    return Result<IpInfo> { std::nullopt, ResultType::success, QString() };
}

// The shared bookkeeping of one exit-IP check.
struct IpCheck {
    int services = 0;
    int failures = 0;
    // Once true, later replies only release their client and leave the outcome alone, so the
    // completer is completed a single time.
    bool settled = false;
    std::shared_ptr<Completer<Result<IpInfo>>> outcome = Completer<Result<IpInfo>>::create();
};

// The result this service gives, or none when it leaves the answer to others.
std::optional<Result<IpInfo>> serviceResult(QNetworkReply* reply, IpAnswerForm form, const CancelToken& token,
                                            IpCheck& check)
{
    // A reply that never got an HTTP status has no such attribute and reads as 0, which fails the
    // test for 200.
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        const auto body = reply->readAll();
        if (!body.isEmpty()) {
            try {
                return Result<IpInfo>::success(parseAnswer(body, form));
            } catch (...) {
                // An unreadable answer counts as a failed service.
            }
        }
    } else if (reply->error() == QNetworkReply::OperationCanceledError && token.isCancelled()) {
        // The deadline's abort ends in the same network error as a cancelled token. Only the token
        // tells them apart: with it cancelled the whole check ends in an error, without it the
        // service just counts as failed below.
        ++check.failures;
        return Result<IpInfo>::error(QStringLiteral("cancelled"));
    }
    // Reached after a network error, another status, an empty body or an unreadable one. With four
    // services, the first three failures give none and the fourth ends the check without data.
    if (++check.failures == check.services)
        return successWithoutData();
    return std::nullopt;
}

} // namespace

Request::Request()
    : m_ipServices(defaultIpServices())
{ }

Request::~Request() = default;

HttpClient& Request::client()
{
    return appHttpClient();
}

QList<IpService> Request::defaultIpServices()
{
    return {
        { QUrl(QStringLiteral("https://ipapi.co/json/")), IpAnswerForm::countryCode },
        { QUrl(QStringLiteral("https://api.ip.sb/geoip")), IpAnswerForm::countryCode },
        { QUrl(QStringLiteral("https://ipwho.is/")), IpAnswerForm::countryCode },
        { QUrl(QStringLiteral("https://ipinfo.io/json")), IpAnswerForm::country },
    };
}

std::optional<QList<IpService>> Request::ipServicesFromSetting(const QString& text, QString* error)
{
    // Fills in the reason only when the caller passed a place for it, and gives the empty result,
    // so each test below can refuse in one return.
    auto refuse = [error](const QString& reason) -> std::optional<QList<IpService>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (text.trimmed().isEmpty())
        return defaultIpServices();
    const QByteArray utf8 = text.toUtf8();
    // Text that does not parse becomes a null value here and is refused by the same test as JSON
    // that is not a list.
    const Json list = readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size()))).value_or(Json());
    if (!list.is_array() || list.empty())
        return refuse(QStringLiteral("not a list of services"));
    // Every service is asked at once on each check.
    constexpr std::size_t kMaxServices = 8;
    if (list.size() > kMaxServices)
        return refuse(QStringLiteral("more than %1 services").arg(kMaxServices));
    QList<IpService> services;
    // The list is taken whole or not at all: one bad entry refuses every other, so a typing error
    // cannot quietly shrink the set of services.
    for (const auto& entry : list) {
        // An entry that is not an object yields nulls, which the string test refuses. A missing
        // "answer" means "country_code", while a missing "url" is refused.
        const auto url = entry.is_object() ? entry.value("url", Json()) : Json();
        const auto answer = entry.is_object() ? entry.value("answer", Json("country_code")) : Json();
        if (!url.is_string() || !answer.is_string())
            return refuse(QStringLiteral("a service needs a text url"));
        // Strict parsing makes a malformed address invalid instead of letting Qt repair it into
        // something else.
        const QUrl address(QString::fromStdString(url.get<std::string>()), QUrl::StrictMode);
        const auto scheme = address.scheme();
        if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return refuse(QStringLiteral("a service address is not http(s) with a host"));
        const auto form = answer.get<std::string>();
        if (form != "country_code" && form != "country")
            return refuse(QStringLiteral("an answer form is neither country_code nor country"));
        services.append({ address, form == "country" ? IpAnswerForm::country : IpAnswerForm::countryCode });
    }
    return services;
}

void Request::setIpServices(QList<IpService> services)
{
    // Without this, the first check would replace the list set here with the one from the build
    // values.
    m_servicesFromBuildValues = false;
    m_ipServices = std::move(services);
}

void Request::setIpServiceTimeout(std::chrono::milliseconds timeout)
{
    m_ipServiceTimeout = timeout;
}

QCoro::Task<Result<IpInfo>> Request::checkIp(CancelToken cancelToken)
{
    if (m_servicesFromBuildValues) {
        // Cleared before the value is read, so the setting is parsed once and a refused value is
        // logged once, not on each check.
        m_servicesFromBuildValues = false;
        const auto setting = BuildValues::instance().value(QString::fromLatin1(kIpServicesKey));
        QString error;
        if (auto services = ipServicesFromSetting(setting, &error))
            m_ipServices = std::move(*services);
        else
            commonPrint().log(QStringLiteral("[request] %1 refused: %2; the built-in services stay")
                                  .arg(QString::fromLatin1(kIpServicesKey), error));
    }
    // With no service there would be no reply to complete the outcome, and the coroutine would
    // wait forever.
    if (m_ipServices.isEmpty())
        co_return successWithoutData();
    auto check = std::make_shared<IpCheck>();
    // Set before any request is sent, because the last failure is recognised by comparing against
    // this total.
    check->services = int(m_ipServices.size());
    auto outcome = check->outcome;

    for (const auto& service : std::as_const(m_ipServices)) {
        // Each service gets a client of its own, closed as soon as its request ends.
        auto* client = ZuviHttpOverrides::createHttpClient();
        QNetworkRequest get(service.url);
        // With the default of 8000 ms, silence ends the request after 8 s, and the timer below
        // ends the whole exchange after 16 s. That timer has the reply as its context and lapses
        // if the reply is destroyed first.
        get.setTransferTimeout(int(m_ipServiceTimeout.count()));
        get.setRawHeader("Accept", "application/json");
        auto* reply = client->get(get);
        limitReplySize(reply, kMaxIpAnswerBytes);
        // The time-out only notices silence: a peer that redirects or trickles
        // just fast enough would keep the request alive for good.
        QTimer::singleShot(ipServiceDeadline(), reply, [reply] { reply->abort(); });
        QObject::connect(reply, &QNetworkReply::finished, client,
                         [client, reply, form = service.form, cancelToken, check]() mutable {
                             // Deletion is deferred to the event loop, so the reply can still be
                             // read in the rest of this handler. It comes before the settled test
                             // so that late replies release their client as well.
                             client->deleteLater();
                             if (check->settled)
                                 return;
                             auto result = serviceResult(reply, form, cancelToken, *check);
                             if (!result)
                                 return;
                             // Settle before cancelling: the aborted requests finish
                             // while the token is cancelled and must be ignored.
                             check->settled = true;
                             // This is the caller's token, so it ends up cancelled after a
                             // successful check too; its state alone does not say that the check
                             // failed.
                             cancelToken.cancel();
                             check->outcome->complete(std::move(*result));
                         });
        cancelToken.whenCancelled(reply, [reply] { reply->abort(); });
    }
    co_return co_await outcome->future();
}

Request& request()
{
    static Request instance;
    // The static initialiser runs once, at the first call, and sets the flag before the instance
    // is handed out. A Request constructed elsewhere leaves the flag off and keeps the built-in
    // list.
    [[maybe_unused]] static const bool fromBuildValues = (instance.useIpServicesFromBuildValues(), true);
    return instance;
}

} // namespace kestivo
