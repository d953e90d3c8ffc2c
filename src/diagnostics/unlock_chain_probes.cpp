/*
 * Decides whether Netflix, Disney+ and Bahamut Anime are usable from the current connection, and
 * for which region where one can be read. Each probe is a coroutine that awaits a request, hands
 * status and body to a classifier, and either ends with its verdict or goes on to the next
 * request. An empty optional from a classifier means "undecided, go on", while a StepOutcome
 * holding text carries what the next request needs. The order of requests matters, because later
 * ones send the assertion, refresh token or device id that earlier ones returned. Requests that
 * fail become empty optionals, and each probe decides what that loss means.
 */
#include "diagnostics/unlock_chain_probes.h"

#include "common/log/file_logger.h"
#include "diagnostics/unlock_extractors.h"

namespace kestivo {

namespace {

// Looks at the top level only. A document that failed to parse, a missing key and a value that is
// no string all give none, so callers need no checks of their own.
std::optional<QString> stringMember(const Json& document, const char* key)
{
    if (!document.is_object())
        return std::nullopt;
    const auto it = document.find(key);
    if (it == document.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

/// application/x-www-form-urlencoded: reserved characters percent-encoded,
/// spaces as "+".
QString formEncoded(std::initializer_list<std::pair<const char*, QString>> fields)
{
    QStringList pairs;
    for (const auto& [name, value] : fields) {
        auto encode = [](const QString& text) {
            // The order keeps a space and a real plus apart: "a b+c" is first encoded as
            // "a%20b%2Bc", then becomes "a+b%2Bc".
            return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
        };
        pairs << encode(QString::fromLatin1(name)) + u'=' + encode(value);
    }
    return pairs.join(u'&');
}

/// Every request of the Disney+ device API presents the web client's token.
UnlockHeaders disneyAuthorization(const QString& token)
{
    return { { QStringLiteral("authorization"), QStringLiteral("Bearer ") + token } };
}

// Turns any exception of the client into none, so that the probes can report a network failure as
// an ordinary result. The texts are taken by value and live in the coroutine's frame, but `http`
// is a reference: the client must outlive the task, which the callers here await at once.
QCoro::Task<std::optional<UnlockResponse>> tryPost(UnlockHttp& http, QString url, QString body, QString contentType,
                                                   UnlockHeaders headers)
{
    try {
        co_return co_await http.post(std::move(url), std::move(body), std::move(contentType), std::move(headers));
    } catch (...) {
        co_return std::nullopt;
    }
}

const QString& bahamutUserAgent()
{
    static const QString agent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                                                "like Gecko) Chrome/122.0.0.0 Safari/537.36");
    return agent;
}

} // namespace

// Only a 403 is judged by its status; with any other status the body decides. A body such as
// {"targets":[{"location":{"country":"us"}}]} gives available with region "US". A blank country
// still gives available, but without a region.
std::optional<UnlockResult> classifyNetflixCdn(int status, const QString& body)
{
    if (status == 403)
        return unlockVerdict(UnlockService::netflix, UnlockStatus::unavailable, std::nullopt, UnlockReason::ipBanned);
    const Json document = parseJsonBody(body);
    if (!document.is_object())
        return std::nullopt;
    const auto targets = document.find("targets");
    // The emptiness test must precede front(), which is undefined on an empty array.
    if (targets == document.end() || !targets->is_array() || targets->empty() || !targets->front().is_object())
        return std::nullopt;
    const auto location = targets->front().find("location");
    if (location == targets->front().end() || !location->is_object())
        return std::nullopt;
    const std::optional<QString> country = stringMember(*location, "country");
    if (!country)
        return std::nullopt;
    return unlockVerdict(UnlockService::netflix, UnlockStatus::available, nonEmptyUpper(country));
}

// The order of the tests settles mixed answers. 404 and 404 is originalsOnly, 404 and 403 is
// blocked, 200 and 403 is also blocked because a refusal outweighs a success, 404 and 200 is
// checkRegion, and 404 and 500 is failed.
NetflixTitlesOutcome classifyNetflixTitles(int first, int second)
{
    if (first == 404 && second == 404)
        return NetflixTitlesOutcome::originalsOnly;
    if (first == 403 || second == 403)
        return NetflixTitlesOutcome::blocked;
    if (first == 200 || first == 301 || second == 200 || second == 301)
        return NetflixTitlesOutcome::checkRegion;
    return NetflixTitlesOutcome::failed;
}

QString netflixRegionFromLocation(const std::optional<QString>& location)
{
    if (!location)
        return QStringLiteral("US");
    const QStringList pieces = location->split(u'/');
    if (pieces.size() < 4)
        return QStringLiteral("US");
    return nonEmptyUpper(pieces.at(3).section(u'-', 0, 0)).value_or(QStringLiteral("US"));
}

// The assertion handed on becomes the subject_token of the token request. Apart from 403 the
// status is not consulted, so a body without a text assertion is a bad response whatever its
// status.
StepOutcome classifyDisneyDevice(int status, const QString& body)
{
    if (status == 403)
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::unavailable, std::nullopt,
                             UnlockReason::ipBanned);
    if (auto assertion = stringMember(parseJsonBody(body), "assertion"))
        return *assertion;
    return unlockFailed(UnlockService::disneyPlus, UnlockReason::badResponse);
}

StepOutcome classifyDisneyToken(int status, const QString& body)
{
    // The body is searched as well, because a refusal can come under another status: a 400 that
    // mentions "forbidden-location" counts as a ban, while a 400 with neither marker nor refresh
    // token fails with the detail "400".
    if (status == 403 || body.contains(QLatin1String("forbidden-location"))
        || body.contains(QLatin1String("403 ERROR")))
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::unavailable, std::nullopt,
                             UnlockReason::ipBanned);
    if (auto refreshToken = stringMember(parseJsonBody(body), "refresh_token"))
        return *refreshToken;
    return unlockFailed(UnlockService::disneyPlus, UnlockReason::httpStatus, QString::number(status));
}

bool disneyUnavailableFromUrl(const QUrl& url)
{
    const QString text = url.toString();
    return text.contains(QLatin1String("preview")) || text.contains(QLatin1String("unavailable"));
}

// None sends checkDisneyPlus on to the region in the web page; any result ends the probe. An
// unsuccessful status, an empty or unparsable body and a missing countryCode therefore leave the
// question open.
std::optional<UnlockResult> classifyDisneyGraphql(int status, const QString& body, bool unavailableLanding)
{
    if (!isHttpSuccess(status) || body.isEmpty())
        return std::nullopt;
    const Json document = parseJsonBody(body);
    if (document.is_discarded())
        return std::nullopt;
    const auto code = findJson(document, "countryCode", JsonWanted::string);
    if (!code)
        return std::nullopt;
    // Taken as the service wrote it.
    const QString region = QString::fromStdString(code->get<std::string>());
    // Comes before the landing page and the location flag, so "JP" is available whatever those two
    // say.
    if (region == QLatin1String("JP"))
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::available, region);
    if (unavailableLanding)
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::unavailable);
    // Once a country is known, a missing flag is a final failure and not none, so the web page
    // fallback is not tried.
    const auto supported = findJson(document, "inSupportedLocation", JsonWanted::boolean);
    if (!supported)
        return unlockFailed(UnlockService::disneyPlus, UnlockReason::badResponse);
    if (supported->get<bool>())
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::available, region);
    return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::partial, region, UnlockReason::comingSoon);
}

// Reads the page as text, since it need not be JSON as a whole. A page containing "region": "us"
// gives available with "US"; a blank value gives available without a region.
std::optional<UnlockResult> disneyFallbackRegion(const QString& body)
{
    const auto region = extractQuotedField(body, QStringLiteral("region"));
    if (!region)
        return std::nullopt;
    return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::available, nonEmptyUpper(region));
}

// The last word when neither the GraphQL answer nor the web page named a region. It looks at the
// GraphQL answer again: an unsuccessful status or empty body is reported with its status, readable
// JSON counts as unavailable, and anything else is a bad response.
UnlockResult disneyGraphqlFallbackMissing(int status, const QString& body)
{
    if (!isHttpSuccess(status) || body.isEmpty())
        return unlockFailed(UnlockService::disneyPlus, UnlockReason::httpStatus, QString::number(status));
    if (!parseJsonBody(body).is_discarded())
        return unlockVerdict(UnlockService::disneyPlus, UnlockStatus::unavailable);
    return unlockFailed(UnlockService::disneyPlus, UnlockReason::badResponse);
}

std::optional<QString> bahamutDeviceId(const QString& body)
{
    return stringMember(parseJsonBody(body), "deviceid");
}

// Only the presence of the name is tested; the body is not parsed, and the value under the name
// plays no part.
bool bahamutTokenUnlocked(const QString& body)
{
    return body.contains(QLatin1String("animeSn"));
}

std::optional<QString> bahamutRegion(const QString& body)
{
    return nonEmptyUpper(textAfterUpToQuote(body, QStringLiteral("data-geo=\"")));
}

QString disneyDeviceBody()
{
    Json body = Json::object();
    body["deviceFamily"] = "browser";
    body["applicationRuntime"] = "chrome";
    body["deviceProfile"] = "windows";
    // An explicit empty object, because a default Json value would be written as null.
    body["attributes"] = Json::object();
    return QString::fromStdString(body.dump());
}

// Tries the speed-test API first, as it can give verdict and region in one request. Without a
// token, an answer or a verdict there, two title pages decide on availability, and a third request
// then looks for the region.
QCoro::Task<UnlockResult> checkNetflix(UnlockHttpRef http, UnlockOrigins origins)
{
    if (origins.netflixToken.isEmpty()) {
        unlockCheckLogger().info(QStringLiteral("netflix speed test skipped: %1 is not set")
                                     .arg(QString::fromLatin1(UnlockOrigins::kNetflixTokenKey)));
    } else {
        // The address carries the token: nothing here logs it.
        const QString speedTest = origins.url(UnlockEndpoint::netflixApi,
                                              QStringLiteral("/netflix/speedtest/v2?https=true&token=")
                                                  + origins.netflixToken + QStringLiteral("&urlCount=5"));
        if (const auto answer = co_await tryUnlockGet(*http, speedTest)) {
            if (auto result = classifyNetflixCdn(answer->statusCode, answer->body))
                co_return *result;
        }
    }

    // Both requests are made before either is awaited, so their waiting times can overlap.
    auto firstTitle = tryUnlockGet(*http, origins.url(UnlockEndpoint::netflixWeb, QStringLiteral("/title/81280792")));
    auto secondTitle = tryUnlockGet(*http, origins.url(UnlockEndpoint::netflixWeb, QStringLiteral("/title/70143836")));
    const auto first = co_await std::move(firstTitle);
    const auto second = co_await std::move(secondTitle);
    if (!first || !second)
        co_return unlockFailed(UnlockService::netflix, UnlockReason::network);
    switch (classifyNetflixTitles(first->statusCode, second->statusCode)) {
    case NetflixTitlesOutcome::originalsOnly:
        co_return unlockVerdict(UnlockService::netflix, UnlockStatus::partial, std::nullopt,
                                UnlockReason::originalsOnly);
    case NetflixTitlesOutcome::blocked:
        co_return unlockVerdict(UnlockService::netflix, UnlockStatus::unavailable);
    case NetflixTitlesOutcome::failed:
        // Both statuses go into the detail, for example "500_404".
        co_return unlockFailed(UnlockService::netflix, UnlockReason::httpStatus,
                               QString::number(first->statusCode) + u'_' + QString::number(second->statusCode));
    case NetflixTitlesOutcome::checkRegion:
        break;
    }
    // The redirect itself is the answer wanted here: following it would replace its headers, and
    // the Location with them, by those of the last hop.
    const auto regionAnswer
        = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::netflixWeb, QStringLiteral("/title/80018499")), {},
                                /*followRedirects=*/false);
    // The title pages have already shown the service to be available, so a failure here costs only
    // the region.
    if (!regionAnswer)
        co_return unlockVerdict(UnlockService::netflix, UnlockStatus::available);
    // Response headers are stored under lower-case names, so the key must be lower-case too. An
    // answer without a Location is passed on as none and read as "US".
    const auto location = regionAnswer->headers.constFind(QStringLiteral("location"));
    co_return unlockVerdict(UnlockService::netflix, UnlockStatus::available,
                            netflixRegionFromLocation(location == regionAnswer->headers.cend()
                                                          ? std::nullopt
                                                          : std::optional<QString>(*location)));
}

// Registers a device, exchanges its assertion for a refresh token, and sends that token to the
// GraphQL endpoint, whose answer names the country. The landing page is fetched before that last
// step because its final address feeds the same verdict.
QCoro::Task<UnlockResult> checkDisneyPlus(UnlockHttpRef http, UnlockOrigins origins)
{
    // Every API request below needs this token, so without it the probe ends before sending
    // anything.
    if (origins.disneyToken.isEmpty()) {
        unlockCheckLogger().info(QStringLiteral("disney+ check not run: %1 is not set")
                                     .arg(QString::fromLatin1(UnlockOrigins::kDisneyTokenKey)));
        co_return unlockFailed(UnlockService::disneyPlus, UnlockReason::badResponse);
    }
    const UnlockHeaders authorization = disneyAuthorization(origins.disneyToken);
    const auto device
        = co_await tryPost(*http, origins.url(UnlockEndpoint::disneyDeviceApi, QStringLiteral("/devices")),
                           disneyDeviceBody(), QStringLiteral("application/json"), authorization);
    if (!device)
        co_return unlockFailed(UnlockService::disneyPlus, UnlockReason::network);
    const StepOutcome assertion = classifyDisneyDevice(device->statusCode, device->body);
    // Past this return the variant can only hold the text, which is what makes the
    // std::get<QString> below certain not to throw. The refresh token step works the same way.
    if (const auto* result = std::get_if<UnlockResult>(&assertion))
        co_return *result;

    const QString form = formEncoded({
        { "grant_type", QStringLiteral("urn:ietf:params:oauth:grant-type:token-exchange") },
        { "latitude", QStringLiteral("0") },
        { "longitude", QStringLiteral("0") },
        { "platform", QStringLiteral("browser") },
        { "subject_token", std::get<QString>(assertion) },
        { "subject_token_type", QStringLiteral("urn:bamtech:params:oauth:token-type:device") },
    });
    const auto token = co_await tryPost(*http, origins.url(UnlockEndpoint::disneyDeviceApi, QStringLiteral("/token")),
                                        form, QStringLiteral("application/x-www-form-urlencoded"), authorization);
    if (!token)
        co_return unlockFailed(UnlockService::disneyPlus, UnlockReason::network);
    const StepOutcome refreshToken = classifyDisneyToken(token->statusCode, token->body);
    if (const auto* result = std::get_if<UnlockResult>(&refreshToken))
        co_return *result;

    const auto landing = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::disneyWeb, QStringLiteral("/")));
    // The address reached after redirects is what counts, not the page's content. A landing page
    // that could not be fetched is treated as unavailable.
    const bool unavailableLanding = !landing || disneyUnavailableFromUrl(landing->finalUri);

    Json query = Json::object();
    query["query"] = "mutation refreshToken($input: RefreshTokenInput!) { refreshToken(refreshToken: $input) { "
                     "activeSession { sessionId } } }";
    // Each [] creates the missing object on the way down, and dump() escapes the token as JSON
    // requires.
    query["variables"]["input"]["refreshToken"] = std::get<QString>(refreshToken).toStdString();
    const auto graphql = co_await tryPost(
        *http, origins.url(UnlockEndpoint::disneyDeviceApi, QStringLiteral("/graph/v1/device/graphql")),
        QString::fromStdString(query.dump()), QStringLiteral("application/json"), authorization);
    if (!graphql)
        co_return unlockFailed(UnlockService::disneyPlus, UnlockReason::network);
    if (auto result = classifyDisneyGraphql(graphql->statusCode, graphql->body, unavailableLanding))
        co_return *result;

    if (const auto home
        = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::disneyWebWww, QStringLiteral("/")))) {
        if (auto result = disneyFallbackRegion(home->body))
            co_return *result;
    }
    // Judges the GraphQL answer, not the home page, which has only been searched for a region.
    co_return disneyGraphqlFallbackMissing(graphql->statusCode, graphql->body);
}

// Fetches a device id, asks for a token with it, and takes the verdict from that token answer. All
// three requests send the same user agent.
QCoro::Task<UnlockResult> checkBahamut(UnlockHttpRef http, UnlockOrigins origins)
{
    const UnlockHeaders agent { { QStringLiteral("user-agent"), bahamutUserAgent() } };
    const auto deviceAnswer = co_await tryUnlockGet(
        *http, origins.url(UnlockEndpoint::bahamutWeb, QStringLiteral("/ajax/getdeviceid.php")), agent);
    if (!deviceAnswer)
        co_return unlockFailed(UnlockService::bahamutAnime, UnlockReason::network);
    const auto device = bahamutDeviceId(deviceAnswer->body);
    if (!device)
        co_return unlockFailed(UnlockService::bahamutAnime, UnlockReason::badResponse);

    // The id comes from the previous answer and goes into a query string; encoding keeps an "&" or
    // "=" in it from being read as a separator.
    const auto tokenAnswer
        = co_await tryUnlockGet(*http,
                                origins.url(UnlockEndpoint::bahamutWeb,
                                            QStringLiteral("/ajax/token.php?adID=89422&sn=37783&device=")
                                                + QString::fromLatin1(QUrl::toPercentEncoding(*device))),
                                agent);
    if (!tokenAnswer)
        co_return unlockFailed(UnlockService::bahamutAnime, UnlockReason::network);
    if (!bahamutTokenUnlocked(tokenAnswer->body))
        co_return unlockVerdict(UnlockService::bahamutAnime, UnlockStatus::unavailable);

    // The verdict is already settled; the home page only adds the region, and losing it leaves the
    // result available without one.
    const auto home = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::bahamutWeb, QStringLiteral("/")), agent);
    co_return unlockVerdict(UnlockService::bahamutAnime, UnlockStatus::available,
                            home ? bahamutRegion(home->body) : std::nullopt);
}

} // namespace kestivo
