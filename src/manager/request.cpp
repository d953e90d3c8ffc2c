#include "manager/request.h"

#include "common/async/completer.h"
#include "common/http_environment.h"
#include "common/reply_limit.h"
#include "common/zuvi_http_overrides.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace kestivo {

namespace {

// An IP-information answer is a few hundred bytes of JSON.
constexpr qint64 kMaxIpAnswerBytes = 8 * 1024;

QString currentUserAgent()
{
    const auto& read = HttpEnvironment::current().userAgent;
    if (!read)
        throw std::runtime_error("no user agent");
    return read();
}

IpInfo parseAnswer(const QByteArray& body, IpAnswerForm form)
{
    const auto json = Json::parse(body.constData(), body.constData() + body.size());
    return form == IpAnswerForm::country ? IpInfo::fromCountryJson(json) : IpInfo::fromCountryCodeJson(json);
}

Result<IpInfo> successWithoutData()
{
    return Result<IpInfo> { std::nullopt, ResultType::success, QString() };
}

// The shared bookkeeping of one exit-IP check.
struct IpCheck {
    int services = 0;
    int failures = 0;
    bool settled = false;
    std::shared_ptr<Completer<Result<IpInfo>>> outcome = Completer<Result<IpInfo>>::create();
};

// The result this service gives, or none when it leaves the answer to others.
std::optional<Result<IpInfo>> serviceResult(QNetworkReply* reply, IpAnswerForm form, const CancelToken& token,
                                            IpCheck& check)
{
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
        ++check.failures;
        return Result<IpInfo>::error(QStringLiteral("cancelled"));
    }
    if (++check.failures == check.services)
        return successWithoutData();
    return std::nullopt;
}

} // namespace

Request::Request()
    : m_ipServices(defaultIpServices())
{ }

Request::~Request()
{
    delete m_client; // already gone when the application object went first
}

HttpClient& Request::client()
{
    if (!m_client) {
        // Owned by the application object, so it goes before the event loop's end.
        m_client = ZuviHttpOverrides::createHttpClient(QCoreApplication::instance());
        m_client->setUserAgentSource(currentUserAgent);
    }
    return *m_client;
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

void Request::setIpServices(QList<IpService> services)
{
    m_ipServices = std::move(services);
}

void Request::setIpServiceTimeout(std::chrono::milliseconds timeout)
{
    m_ipServiceTimeout = timeout;
}

QCoro::Task<Result<IpInfo>> Request::checkIp(CancelToken cancelToken)
{
    if (m_ipServices.isEmpty())
        co_return successWithoutData();
    auto check = std::make_shared<IpCheck>();
    check->services = int(m_ipServices.size());
    auto outcome = check->outcome;

    for (const auto& service : std::as_const(m_ipServices)) {
        // Each service gets a client of its own, closed as soon as its request ends.
        auto* client = ZuviHttpOverrides::createHttpClient();
        QNetworkRequest get(service.url);
        get.setTransferTimeout(int(m_ipServiceTimeout.count()));
        get.setRawHeader("Accept", "application/json");
        auto* reply = client->get(get);
        limitReplySize(reply, kMaxIpAnswerBytes);
        QObject::connect(reply, &QNetworkReply::finished, client,
                         [client, reply, form = service.form, cancelToken, check]() mutable {
                             client->deleteLater();
                             if (check->settled)
                                 return;
                             auto result = serviceResult(reply, form, cancelToken, *check);
                             if (!result)
                                 return;
                             // Settle before cancelling: the aborted requests finish
                             // while the token is cancelled and must be ignored.
                             check->settled = true;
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
    return instance;
}

} // namespace kestivo
