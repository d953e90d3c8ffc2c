/*
 * Asks each service for one or two pages and turns the answers into an UnlockResult. Each check
 * function builds its address from UnlockOrigins, fetches through tryUnlockGet, which turns an
 * exception into an empty answer, and hands status and body to a classify function. The
 * classifiers do no I/O and keep no state beyond constant lists, so a rule can be changed without
 * touching the requests. An absent answer becomes a network failure, while an answer that cannot
 * be understood becomes badResponse or httpStatus. Only TikTok's check may send its second request
 * depending on the first.
 */
#include "diagnostics/unlock_probes.h"

#include "diagnostics/unlock_extractors.h"

#include <QStringList>

#include <algorithm>

namespace kestivo {

namespace {

// Only the text is lowered, by the caller, so the phrases must be written in lower case or they
// never match.
bool containsAny(const QString& lowered, std::initializer_list<const char*> phrases)
{
    for (const char* phrase : phrases) {
        if (lowered.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

} // namespace

UnlockResult unlockVerdict(UnlockService service, UnlockStatus status, std::optional<QString> region,
                           std::optional<UnlockReason> reason)
{
    return UnlockResult { service, status, std::move(region), reason, std::nullopt };
}

bool isHttpSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// `http` is held by reference across the suspension, so the caller must keep it alive until the
// task ends; the checks do so with the shared pointer in their own coroutine frame. The address
// and headers are taken by value for the same reason.
QCoro::Task<std::optional<UnlockResponse>> tryUnlockGet(UnlockHttp& http, QString url, UnlockHeaders headers,
                                                        bool followRedirects)
{
    try {
        co_return co_await http.get(std::move(url), std::move(headers), followRedirects);
    } catch (...) {
        co_return std::nullopt;
    }
}

UnlockResult classifyChatgpt(const std::optional<QString>& trace, const std::optional<QString>& compliance)
{
    // The trace only supplies the region. Losing it leaves the region empty and does not change
    // the verdict.
    const auto region = trace ? nonEmptyUpper(parseTraceLocation(*trace)) : std::nullopt;
    if (!compliance) {
        UnlockResult failed = unlockFailed(UnlockService::chatgpt, UnlockReason::network);
        // unlockFailed leaves the region empty, so the one the trace gave is put back.
        failed.region = region;
        return failed;
    }
    // The body alone decides: any answer without this marker counts as available.
    if (compliance->toLower().contains(QLatin1String("unsupported_country")))
        return unlockVerdict(UnlockService::chatgpt, UnlockStatus::unavailable, region,
                             UnlockReason::regionUnsupported);
    return unlockVerdict(UnlockService::chatgpt, UnlockStatus::available, region);
}

UnlockResult classifyClaude(const QString& body)
{
    const auto region = nonEmptyUpper(parseTraceLocation(body));
    // Without a location there is nothing to hold against the list, so no verdict on the region is
    // possible.
    if (!region)
        return unlockFailed(UnlockService::claude, UnlockReason::badResponse);
    // Two-letter codes in upper case, matching what nonEmptyUpper returns.
    static const QStringList refused { "AF", "BY", "CN", "CU", "HK", "IR", "KP", "MO", "RU", "SY" };
    if (refused.contains(*region))
        return unlockVerdict(UnlockService::claude, UnlockStatus::unavailable, region, UnlockReason::regionUnsupported);
    return unlockVerdict(UnlockService::claude, UnlockStatus::available, region);
}

UnlockResult classifyGemini(const QString& body)
{
    static const QString marker = QStringLiteral(",2,1,200,\"");
    const qsizetype at = body.indexOf(marker);
    // The code is the three characters right after the marker. With the ten-character marker at
    // index 50, mid(60, 3) reads "USA" from ,2,1,200,"USA". A missing marker gives an empty string
    // and a body that ends early gives fewer than three characters; both fail the letters test
    // below.
    const QString code = at < 0 ? QString() : body.mid(at + marker.size(), 3);
    const bool letters
        = code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
    if (!letters)
        return unlockFailed(UnlockService::gemini, UnlockReason::badResponse);
    // Three-letter codes here, unlike the two-letter list in classifyClaude; an entry in the other
    // form would never match.
    static const QStringList refused { "CHN", "RUS", "BLR", "CUB", "IRN", "PRK", "SYR", "HKG", "MAC" };
    if (refused.contains(code))
        return unlockVerdict(UnlockService::gemini, UnlockStatus::unavailable, code, UnlockReason::regionUnsupported);
    return unlockVerdict(UnlockService::gemini, UnlockStatus::available, code);
}

UnlockStatus tiktokStatus(int status, const QString& body)
{
    // A success status is not enough, as the page may itself carry the refusal, so its text is
    // searched. Outside 2xx the body is ignored: 403 and 451 mean refused, and anything else, such
    // as 500, is a failure.
    if (isHttpSuccess(status)) {
        const bool blocked = containsAny(
            body.toLower(), { "access denied", "not available in your region", "tiktok is not available" });
        return blocked ? UnlockStatus::unavailable : UnlockStatus::available;
    }
    if (status == 403 || status == 451)
        return UnlockStatus::unavailable;
    return UnlockStatus::failed;
}

std::optional<QString> tiktokRegion(const QString& body)
{
    const auto region = extractQuotedField(body, QStringLiteral("region"));
    if (!region)
        return std::nullopt;
    // Keeps what stands before the first "-": "US-CA" gives "US", and "JP" stays whole.
    return nonEmptyUpper(region->section(u'-', 0, 0));
}

UnlockResult classifyTiktok(const std::optional<TiktokAnswer>& first, const std::optional<TiktokAnswer>& second)
{
    UnlockStatus status = first ? tiktokStatus(first->status, first->body) : UnlockStatus::failed;
    std::optional<QString> region = first ? tiktokRegion(first->body) : std::nullopt;
    std::optional<int> code = first ? std::optional<int>(first->status) : std::nullopt;
    // The second answer is consulted when the first lacks a region or a usable status. Status and
    // region are then filled separately and may come from different answers.
    if (!region || status == UnlockStatus::failed) {
        // A refusal in the first answer stands, and the second can only add the region: 403
        // without a region, then 200 with "JP", gives unavailable in JP. Otherwise the second
        // answer's status replaces the first's, even an available one.
        if (status != UnlockStatus::unavailable) {
            status = second ? tiktokStatus(second->status, second->body) : UnlockStatus::failed;
            // The code moves together with the status, so a failure's detail names the answer that
            // caused it. With no second answer it is empty, and the reason becomes network.
            code = second ? std::optional<int>(second->status) : std::nullopt;
        }
        if (!region)
            region = second ? tiktokRegion(second->body) : std::nullopt;
    }
    return unlockWithFailureReason(UnlockService::tiktok, status, region, code);
}

std::optional<QString> youtubeRegion(const QString& body)
{
    for (const char* key : { "GL", "countryCode", "country_code" }) {
        // The first key found ends the search, even if its value yields no region.
        if (auto value = extractQuotedField(body, QString::fromLatin1(key)))
            return nonEmptyUpper(value);
    }
    // Falls back to the text of the element with this id, in either quoting style.
    qsizetype at = body.indexOf(QLatin1String("id=\"country-code\""));
    if (at < 0)
        at = body.indexOf(QLatin1String("id='country-code'"));
    if (at < 0)
        return std::nullopt;
    const qsizetype open = body.indexOf(u'>', at);
    // A missing ">" is carried on as -1, so the one test below covers both ends.
    const qsizetype close = open < 0 ? -1 : body.indexOf(u'<', open + 1);
    if (close < 0)
        return std::nullopt;
    // In id="country-code">JP< with ">" at 10 and "<" at 13, this takes two characters from index
    // 11.
    return nonEmptyUpper(body.mid(open + 1, close - open - 1));
}

UnlockResult classifyYoutubePremium(int status, const QString& body)
{
    const auto region = youtubeRegion(body);
    const QString lowered = body.toLower();
    // Refusals must be tested first: the first phrase contains "youtube premium", which the
    // availability test below would accept. They count under any HTTP status.
    if (containsAny(lowered,
                    { "youtube premium is not available in your country", "premium is not available in your country",
                      "premium is not available in your region" }))
        return unlockVerdict(UnlockService::youtubePremium, UnlockStatus::unavailable, region,
                             UnlockReason::regionUnsupported);
    if (isHttpSuccess(status) && containsAny(lowered, { "youtube premium", "ad-free", "\"browseid\":\"spunlimited\"" }))
        return unlockVerdict(UnlockService::youtubePremium, UnlockStatus::available, region);
    // A 2xx page with no known phrase is badResponse; a 503 is httpStatus with detail "503".
    UnlockResult failed = isHttpSuccess(status)
        ? unlockFailed(UnlockService::youtubePremium, UnlockReason::badResponse)
        : unlockFailed(UnlockService::youtubePremium, UnlockReason::httpStatus, QString::number(status));
    failed.region = region;
    return failed;
}

UnlockResult classifyPrimeVideo(const QString& body)
{
    // This marker settles the matter before the territory is read, so a refusal carries no region.
    if (body.contains(QLatin1String("isServiceRestricted")))
        return unlockVerdict(UnlockService::primeVideo, UnlockStatus::unavailable, std::nullopt,
                             UnlockReason::regionUnsupported);
    const auto territory = textAfterUpToQuote(body, QStringLiteral("\"currentTerritory\":\""));
    if (!territory)
        return unlockFailed(UnlockService::primeVideo, UnlockReason::badResponse);
    return unlockVerdict(UnlockService::primeVideo, UnlockStatus::available, nonEmptyUpper(territory));
}

std::optional<QString> spotifyRegionFromUrl(const QUrl& url)
{
    // "/us-en/x" splits into "", "us-en" and "x", and gives "US". The path "/" gives two empty
    // pieces and so no region.
    const QStringList segments = url.path().split(u'/');
    // A path starts with "/": its first segment is the second piece.
    if (segments.size() < 2)
        return std::nullopt;
    const QString first = segments.at(1);
    // "api" is the start of the path checkSpotify asks for, not a country.
    if (first.isEmpty() || first == QLatin1String("api"))
        return std::nullopt;
    return nonEmptyUpper(first.section(u'-', 0, 0));
}

std::optional<QString> spotifyRegionFromBody(const QString& body)
{
    return nonEmptyUpper(textAfterUpToQuote(body, QStringLiteral("\"countryCode\":\"")));
}

UnlockResult classifySpotify(int status, const QUrl& finalUri, const QString& body)
{
    auto region = spotifyRegionFromUrl(finalUri);
    if (!region)
        region = spotifyRegionFromBody(body);
    // Statuses other than 2xx, 403 and 451 keep this value, and only then does the code passed
    // below end up in the result.
    UnlockStatus verdictStatus = UnlockStatus::failed;
    if (isHttpSuccess(status))
        verdictStatus = body.toLower().contains(QLatin1String("not available in your country"))
            ? UnlockStatus::unavailable
            : UnlockStatus::available;
    else if (status == 403 || status == 451)
        verdictStatus = UnlockStatus::unavailable;
    return unlockWithFailureReason(UnlockService::spotify, verdictStatus, region, status);
}

UnlockResult classifyBilibili(const QString& body)
{
    const Json document = parseJsonBody(body);
    if (document.is_object()) {
        const auto code = document.find("code");
        // The type is checked before get, so a text or missing code falls through to badResponse,
        // as does any number other than the two below.
        if (code != document.end() && code->is_number_integer()) {
            if (code->get<long long>() == 0)
                return unlockVerdict(UnlockService::bilibiliHkMcTw, UnlockStatus::available);
            if (code->get<long long>() == -10403)
                return unlockVerdict(UnlockService::bilibiliHkMcTw, UnlockStatus::unavailable, std::nullopt,
                                     UnlockReason::regionUnsupported);
        }
    }
    return unlockFailed(UnlockService::bilibiliHkMcTw, UnlockReason::badResponse);
}

QCoro::Task<UnlockResult> checkChatgpt(UnlockHttpRef http, UnlockOrigins origins)
{
    // QCoro tasks start when they are called, so both requests are under way before the first
    // co_await. Awaiting each call in place would run them one after the other.
    auto traceRequest = tryUnlockGet(*http, origins.url(UnlockEndpoint::chatgptWeb, QStringLiteral("/cdn-cgi/trace")));
    auto complianceRequest = tryUnlockGet(
        *http, origins.url(UnlockEndpoint::openaiApi, QStringLiteral("/compliance/cookie_requirements")));
    const auto trace = co_await std::move(traceRequest);
    const auto compliance = co_await std::move(complianceRequest);
    co_return classifyChatgpt(trace ? std::optional<QString>(trace->body) : std::nullopt,
                              compliance ? std::optional<QString>(compliance->body) : std::nullopt);
}

QCoro::Task<UnlockResult> checkClaude(UnlockHttpRef http, UnlockOrigins origins)
{
    const auto answer
        = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::claudeWeb, QStringLiteral("/cdn-cgi/trace")));
    co_return answer ? classifyClaude(answer->body) : unlockFailed(UnlockService::claude, UnlockReason::network);
}

QCoro::Task<UnlockResult> checkGemini(UnlockHttpRef http, UnlockOrigins origins)
{
    const auto answer = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::geminiWeb, QStringLiteral("/")));
    co_return answer ? classifyGemini(answer->body) : unlockFailed(UnlockService::gemini, UnlockReason::network);
}

QCoro::Task<UnlockResult> checkTiktok(UnlockHttpRef http, UnlockOrigins origins)
{
    auto fetch = [](const std::optional<UnlockResponse>& answer) -> std::optional<TiktokAnswer> {
        if (!answer)
            return std::nullopt;
        return TiktokAnswer { answer->statusCode, answer->body };
    };
    const auto first
        = fetch(co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::tiktokWeb, QStringLiteral("/cdn-cgi/trace"))));
    // This is the exact opposite of the condition under which classifyTiktok reads its second
    // argument, so passing none is harmless here. The two conditions must change together.
    if (first && tiktokRegion(first->body) && tiktokStatus(first->status, first->body) != UnlockStatus::failed)
        co_return classifyTiktok(first, std::nullopt);
    const auto second
        = fetch(co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::tiktokWeb, QStringLiteral("/"))));
    co_return classifyTiktok(first, second);
}

QCoro::Task<UnlockResult> checkYoutubePremium(UnlockHttpRef http, UnlockOrigins origins)
{
    const auto answer
        = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::youtubeWeb, QStringLiteral("/premium?hl=en")));
    co_return answer ? classifyYoutubePremium(answer->statusCode, answer->body)
                     : unlockFailed(UnlockService::youtubePremium, UnlockReason::network);
}

QCoro::Task<UnlockResult> checkPrimeVideo(UnlockHttpRef http, UnlockOrigins origins)
{
    const auto answer = co_await tryUnlockGet(*http, origins.url(UnlockEndpoint::primeVideoWeb, QStringLiteral("/")));
    co_return answer ? classifyPrimeVideo(answer->body)
                     : unlockFailed(UnlockService::primeVideo, UnlockReason::network);
}

QCoro::Task<UnlockResult> checkSpotify(UnlockHttpRef http, UnlockOrigins origins)
{
    // Redirects are followed by default, and classifySpotify looks for the region in the final
    // address before it reads the body.
    const auto answer = co_await tryUnlockGet(
        *http,
        origins.url(UnlockEndpoint::spotifyWeb,
                    QStringLiteral("/api/content/v1/country-selector?platform=web&format=json")));
    co_return answer ? classifySpotify(answer->statusCode, answer->finalUri, answer->body)
                     : unlockFailed(UnlockService::spotify, UnlockReason::network);
}

QCoro::Task<UnlockResult> checkBilibiliHkMcTw(UnlockHttpRef http, UnlockOrigins origins)
{
    const auto answer = co_await tryUnlockGet(
        *http,
        origins.url(UnlockEndpoint::bilibiliApi,
                    QStringLiteral("/pgc/player/web/playurl?avid=18281381&cid=29892777&qn=0&type=&otype=json"
                                   "&ep_id=183799&fourk=1&fnver=0&fnval=16&module=bangumi")));
    // Only the body is passed on, since the code inside it carries the verdict whatever the HTTP
    // status.
    co_return answer ? classifyBilibili(answer->body)
                     : unlockFailed(UnlockService::bilibiliHkMcTw, UnlockReason::network);
}

} // namespace kestivo
