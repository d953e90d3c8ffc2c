// Reading the running core and small maintenance jobs. Each answers a
// neutral value when the core does not run or the request fails; nothing is
// thrown to the facade.

#include "core/facade/external_core_handler.h"

#include "common/async/flow_await.h"
#include "common/humanize_error.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "core/facade/delay_reply.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/core_paths.h"

namespace kestivo {

namespace {

// Invalid UTF-8 in a value becomes the replacement character instead of making dump() throw, so
// one badly encoded node name cannot lose a whole answer. Other non-ASCII text is kept as it is,
// not escaped.
QString compact(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The order of the keys is their priority, and a null counts as missing: with "vehicleType" null
// and "vehicle-type" set, the second is taken. Checking contains() first matters because
// operator[] on a const object must not be given an absent key.
Json firstOf(const Json& object, std::initializer_list<const char*> keys, const Json& fallback)
{
    for (const char* key : keys) {
        if (object.contains(key) && !object[key].is_null())
            return object[key];
    }
    return fallback;
}

// Takes the camel-case and the hyphenated spelling of a key alike and writes the hyphenated one,
// so readers need to know one form. Every key but "path" and "subscription-info" is present in the
// result, with a default where the core gave nothing.
Json normalisedProvider(const Json& provider)
{
    Json mapped = Json::object();
    mapped["name"] = firstOf(provider, { "name" }, "");
    mapped["type"] = firstOf(provider, { "type" }, "Proxy");
    mapped["vehicle-type"] = firstOf(provider, { "vehicleType", "vehicle-type" }, "Unknown");
    // A count of the listed proxies, not a number the core reports; a provider without a proxies
    // array counts 0.
    mapped["count"] = provider.contains("proxies") && provider["proxies"].is_array() ? provider["proxies"].size() : 0;
    if (provider.contains("path"))
        mapped["path"] = provider["path"];
    const Json info = firstOf(provider, { "subscriptionInfo", "subscription-info" }, Json());
    if (!info.is_null())
        mapped["subscription-info"] = info;
    mapped["update-at"] = firstOf(provider, { "updatedAt", "update-at" }, "1970-01-01T00:00:00.000Z");
    return mapped;
}

// Goes through double, so a fraction is cut off (12.9 gives 12) and whole numbers are exact up to
// 2^53. A missing or non-numeric value reads as 0.
qint64 wholeNumber(const Json& object, const char* key)
{
    return object.contains(key) && object[key].is_number() ? qint64(object[key].get<double>()) : 0;
}

} // namespace

// Three answers: none when the state cannot be told, false for port 0, true for another number
// such as 7890. Callers must not take none for "not bound".
QCoro::Task<std::optional<bool>> ExternalCoreHandler::mixedPortBound()
{
    if (!running())
        co_return std::nullopt;
    auto controller = m_coreService->controller();
    const std::optional<Json> configs = co_await controller->getConfigs();
    // The core reads 0 for a mixed port it could not bind.
    if (!configs || !configs->contains("mixed-port") || !configs->at("mixed-port").is_number())
        co_return std::nullopt;
    co_return configs->at("mixed-port").get<double>() != 0;
}

QCoro::Task<Json> ExternalCoreHandler::getProxies()
{
    if (!running())
        co_return Json::object();
    try {
        // Only an object under "proxies" is handed on; a missing reply or another shape ends in
        // the same empty object as a failed request.
        const auto reply = co_await fetchProxies();
        if (reply && reply->contains("proxies") && (*reply)["proxies"].is_object())
            co_return (*reply)["proxies"];
    } catch (...) {
        logIgnoredFailure(u"proxies");
    }
    co_return Json::object();
}

// The body is passed on unparsed, so the caller has to check that it is valid JSON. Empty stands
// for no core as well as for a failed request.
QCoro::Task<QByteArray> ExternalCoreHandler::getProxiesReply()
{
    if (!running())
        co_return QByteArray();
    try {
        // The local shared pointer keeps the client alive while the request is suspended;
        // m_coreService may be replaced in the meantime.
        auto client = api();
        const HttpResponse response = co_await client->get(QStringLiteral("/proxies"));
        co_return response.body;
    } catch (...) {
        logIgnoredFailure(u"proxies");
    }
    co_return QByteArray();
}

QCoro::Task<QString> ExternalCoreHandler::getExternalProviders()
{
    if (!running())
        co_return QString();
    try {
        auto controller = m_coreService->controller();
        const Json providers = co_await controller->getProviders();
        Json list = Json::array();
        // The map becomes an array and its keys are dropped: each entry's name comes from the
        // record itself. Entries that are not objects are skipped, so "[]" means nothing usable
        // was listed, while an empty string means no core or a failed read.
        for (const auto& [name, provider] : providers.items()) {
            if (provider.is_object())
                list.push_back(normalisedProvider(provider));
        }
        co_return compact(list);
    } catch (...) {
        logIgnoredFailure(u"providers");
    }
    co_return QString();
}

QCoro::Task<QString> ExternalCoreHandler::getExternalProvider(QString name)
{
    if (!running())
        co_return QString();
    try {
        auto client = api();
        const auto reply = (co_await client->get(core_paths::provider(name))).json();
        if (reply && reply->is_object())
            co_return compact(normalisedProvider(*reply));
    } catch (...) {
        logIgnoredFailure(u"provider");
    }
    co_return QString();
}

QCoro::Task<int> ExternalCoreHandler::refreshProviderHealthChecks()
{
    if (!running())
        co_return 0;
    auto controller = m_coreService->controller();
    co_return co_await controller->refreshProviderHealthChecks();
}

// Sends no request: it reads the last sample of the traffic stream, which is why it needs no
// coroutine. The age limit stands in for a running check, so a stream that went quiet falls back
// to zero instead of showing its last speed for good. A sample 2999 ms old still counts, one of
// 3000 ms does not.
QString ExternalCoreHandler::getTraffic() const
{
    const auto& sample = m_streams->latestTraffic();
    const QDateTime& at = m_streams->latestTrafficAt();
    if (sample && at.isValid() && at.msecsTo(QDateTime::currentDateTimeUtc()) < 3000)
        return compact(pair("up", sample->up, "down", sample->down));
    return QStringLiteral("{\"up\":0,\"down\":0}");
}

QCoro::Task<QString> ExternalCoreHandler::getTotalTraffic()
{
    const QString neutral = QStringLiteral("{\"up\":0,\"down\":0}");
    if (!running())
        co_return neutral;
    try {
        auto client = api();
        // Asked every second while connected: the connection stays open.
        HttpCallOptions options;
        options.keepAlive = true;
        const auto reply = (co_await client->get(QStringLiteral("/connections"), std::move(options))).json();
        // Leaves before the baseline is asked, so an unreadable reply is not fed to it as totals
        // of zero.
        if (!reply || !reply->is_object())
            co_return neutral;
        const qint64 up = wholeNumber(*reply, "uploadTotal");
        const qint64 down = wholeNumber(*reply, "downloadTotal");
        // The answer is what the baseline makes of the core's totals, not the totals themselves;
        // resetTraffic() resets that baseline without touching the core.
        const auto [sinceUp, sinceDown] = m_trafficBaseline.reading(up, down);
        co_return compact(pair("up", sinceUp, "down", sinceDown));
    } catch (...) {
        // Asked every second: a missed reading is the neutral one and the next second reads again.
    }
    co_return neutral;
}

// Unlike getTraffic(), the sample's age is not checked. Both figures are 0 while there is no
// sample.
QString ExternalCoreHandler::getMemory() const
{
    const auto& sample = m_streams->latestMemory();
    return compact(pair("inuse", sample ? sample->inuse : 0, "oslimit", sample ? sample->oslimit : 0));
}

QCoro::Task<QString> ExternalCoreHandler::getConnections()
{
    // No core, no connections; a running core that does not answer is a
    // failed read (nothing), not a core without connections.
    if (!running())
        co_return QStringLiteral("{\"connections\":[]}");
    try {
        auto client = api();
        const auto reply = (co_await client->get(QStringLiteral("/connections"))).json();
        if (reply)
            co_return compact(*reply);
    } catch (...) {
        logIgnoredFailure(u"connections");
    }
    co_return QString();
}

QCoro::Task<bool> ExternalCoreHandler::closeConnection(QString id)
{
    if (!running())
        co_return false;
    try {
        auto client = api();
        // The reply is not looked at: true means the request ended without an exception.
        co_await client->send(QStringLiteral("DELETE"), core_paths::connection(id));
        co_return true;
    } catch (...) {
        logIgnoredFailure(u"closeConnection");
    }
    co_return false;
}

QCoro::Task<bool> ExternalCoreHandler::closeConnections()
{
    if (!running())
        co_return false;
    auto controller = m_coreService->controller();
    co_return co_await controller->closeConnections();
}

// Unlike getConnections(), a failed read gives the same empty list as a stopped core, so a caller
// cannot tell the two apart.
QCoro::Task<QString> ExternalCoreHandler::getRules()
{
    const QString neutral = QStringLiteral("{\"rules\":[]}");
    if (!running())
        co_return neutral;
    try {
        auto client = api();
        const auto reply = (co_await client->get(QStringLiteral("/rules"))).json();
        if (reply)
            co_return compact(*reply);
    } catch (...) {
        logIgnoredFailure(u"rules");
    }
    co_return neutral;
}

QCoro::Task<QString> ExternalCoreHandler::getDelay(QString url, QString name, int timeoutMs)
{
    if (!running())
        co_return QString();
    // Stays -1 unless a JSON reply arrives, so a timeout, an HTTP error and an unreadable body all
    // end the same way.
    int value = -1;
    try {
        auto client = api();
        HttpCallOptions options;
        // The client waits two seconds longer than the limit given to the core: with 5000 ms the
        // core gets 5000 and the client 7000. The core can then report its own timeout before the
        // client gives up.
        options.receiveTimeout = std::chrono::milliseconds(timeoutMs + 2000);
        const auto reply = (co_await client->get(core_paths::proxyDelay(name, url, timeoutMs), options)).json();
        if (reply)
            value = measuredDelayOf(*reply);
    } catch (...) {
        // A failed delay test is the answer itself: the node reads as unreachable (-1).
    }
    // pair() holds just two keys, so the third is assigned afterwards; a brace list of string
    // literals must not be used inside a coroutine.
    Json answer = pair("name", name, "url", url);
    answer["value"] = value;
    co_return compact(answer);
}

QCoro::Task<QString> ExternalCoreHandler::dnsQuery(QString name, QString type)
{
    if (!running())
        co_return QString();
    try {
        auto client = api();
        const auto reply = (co_await client->get(core_paths::dnsQuery(name, type))).json();
        if (reply)
            co_return compact(*reply);
    } catch (const HttpClientError& e) {
        // An error status can still carry a JSON body, and that body is given to the caller as the
        // answer. Without readable JSON the result is the empty string.
        const QByteArray& text = e.details().responseBody;
        const auto body = readJsonOrNothing(std::string_view(text.constData(), size_t(text.size())));
        if (body)
            co_return compact(*body);
    } catch (...) {
        logIgnoredFailure(u"dnsQuery");
    }
    co_return QString();
}

QCoro::Task<bool> ExternalCoreHandler::flushDnsCache()
{
    if (!running())
        co_return false;
    auto controller = m_coreService->controller();
    co_return co_await controller->flushDnsCache();
}

QCoro::Task<bool> ExternalCoreHandler::flushFakeIp()
{
    if (!running())
        co_return false;
    try {
        auto client = api();
        co_await client->send(QStringLiteral("POST"), QStringLiteral("/cache/fakeip/flush"));
        co_return true;
    } catch (...) {
        logIgnoredFailure(u"flushFakeIp");
    }
    co_return false;
}

// Nothing means the weights could not be read; an empty object means the core does not offer them.
// Callers that merge the two would treat a failed read as a core without the feature.
QCoro::Task<std::optional<Json>> ExternalCoreHandler::smartWeightsRaw(QString group)
{
    if (!running())
        co_return std::nullopt;
    try {
        auto controller = m_coreService->controller();
        HttpCallOptions options;
        options.deadline = std::chrono::seconds(3);
        const auto response
            = co_await controller->sendIfOffered(QStringLiteral("GET"), core_paths::groupWeights(group), options);
        // A core without smart weights has none to rank by; that is no failure.
        if (!response)
            co_return Json::object();
        co_return response->json();
    } catch (...) {
        logIgnoredFailure(u"smartWeights");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ExternalCoreHandler::coreDiagRaw()
{
    if (!running())
        co_return std::nullopt;
    try {
        auto controller = m_coreService->controller();
        HttpCallOptions options;
        options.deadline = std::chrono::seconds(5);
        const auto response
            = co_await controller->sendIfOffered(QStringLiteral("GET"), QStringLiteral("/zuvi/diag"), options);
        // An endpoint the core does not offer and an empty body both become empty text and so end
        // as nothing, the same as a failure.
        const QString text = response ? QString::fromUtf8(response->body) : QString();
        if (!text.isEmpty())
            co_return text;
    } catch (...) {
        logIgnoredFailure(u"coreDiag");
    }
    co_return std::nullopt;
}

// Here nothing means success and text is the reason for a failure, the reverse of the queries
// above. Calls made during an update join it and get the same answer, so only one request runs at
// a time.
QCoro::Task<std::optional<QString>> ExternalCoreHandler::updateGeoDatabases()
{
    // Has to be a text, since nothing would read as a finished update; it is a fixed marker, not a
    // sentence to show.
    if (!running())
        co_return QStringLiteral("__core_not_running__");
    // The local copy keeps the completer alive for this waiter after the call that started the
    // update has cleared m_geoUpdate.
    if (auto inFlight = m_geoUpdate)
        co_return co_await inFlight->future();
    auto shared = Completer<std::optional<QString>>::create();
    // Set before the first suspension of this path. On the one UI thread no other call can slip in
    // between the check above and this line and start a second update.
    m_geoUpdate = shared;
    std::optional<QString> answer;
    try {
        auto client = api();
        HttpCallOptions options;
        options.receiveTimeout = std::chrono::seconds(180);
        co_await client->send(QStringLiteral("POST"), QStringLiteral("/configs/geo"), std::nullopt, options);
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().log(QStringLiteral("[updateGeo] 失败: ") + coreErrorText(error));
        // The general text comes first and is replaced below only if the core's reply holds a
        // usable message.
        answer = humanizeError(error);
        try {
            // Thrown again only to sort it by type: the outer handler takes everything, while the
            // response body exists on HttpClientError alone.
            std::rethrow_exception(error);
        } catch (const HttpClientError& e) {
            const QByteArray& text = e.details().responseBody;
            const Json body
                = readJsonOrNothing(std::string_view(text.constData(), size_t(text.size()))).value_or(Json());
            if (body.is_object() && body.contains("message") && body["message"].is_string()) {
                QString message = QString::fromStdString(body["message"].get<std::string>()).trimmed();
                // Keeps the first line only: "download failed\ndetails" becomes "download failed".
                // A message of 120 characters stays whole, one of 121 is cut to 120 plus an
                // ellipsis, and a blank one leaves the general text in place.
                message = message.section(QLatin1Char('\n'), 0, 0).trimmed();
                if (!message.isEmpty())
                    answer = message.size() > 120 ? message.left(120) + QStringLiteral("…") : message;
            }
        } catch (...) {
            // Not an HTTP error: it has no body to read, so the humanized error stands.
        }
    }
    // Reached after success and failure alike, because the handler above lets no exception out of
    // the request. Without it the joined callers would wait forever.
    shared->complete(answer);
    // Clears only this call's own completer. Once it is gone, the next call sends a new request
    // instead of joining a finished one and getting its old answer.
    if (m_geoUpdate == shared)
        m_geoUpdate.reset();
    co_return answer;
}

} // namespace kestivo
