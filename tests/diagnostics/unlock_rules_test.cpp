// The unlock check's pure rules as tables: the redirect walk's decisions,
// the text readers and every probe's classifier.

#include "common/build_values.h"
#include "common/log/board_logger.h"
#include "common/log/console_logger.h"
#include "diagnostics/unlock_chain_probes.h"
#include "diagnostics/unlock_extractors.h"
#include "diagnostics/unlock_origins.h"
#include "diagnostics/unlock_probes.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using S = UnlockService;
using St = UnlockStatus;
using R = UnlockReason;

// Pins the unlock check's decisions as tables of input and expected verdict. Most classifiers turn
// a status, a body or a final URL straight into an UnlockResult, which the tests compare with one
// built by this helper. Services that need several requests are judged step by step: a step yields
// a final result, a value for the next request, or nullopt when it cannot decide. The tests at the
// end cover the origins and tokens taken from build values, and run two complete probes over an
// HTTP fake that records the addresses asked.
UnlockResult result(S service, St status, std::optional<QString> region = std::nullopt,
                    std::optional<R> reason = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    return UnlockResult { service, status, std::move(region), reason, std::move(detail) };
}

TEST(UnlockHopRules, RedirectsNeverLeaveHttpOrDropToIt)
{
    // Going up from http to https is allowed, going down is not, and schemes other than these two
    // are refused from either side. The row with "HTTPS" passes because QUrl lowercases the scheme
    // when parsing.
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] {
        { "https://a.test/", "https://b.test/", true }, { "http://a.test/", "https://a.test/", true },
        { "http://a.test/", "http://b.test/", true },   { "https://a.test/", "http://a.test/", false },
        { "https://a.test/", "ftp://a.test/", false },  { "http://a.test/", "javascript:alert(1)", false },
        { "https://a.test/", "HTTPS://b.test/", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirectAllowed(QUrl(c.from), QUrl(c.to)), c.allowed) << c.from << " -> " << c.to;
}

TEST(UnlockHopRules, CredentialsStayOnTheHostFirstAsked)
{
    // Header names are matched without regard to case: "COOKIE" has to be dropped just like
    // "Authorization", while x-kept goes along to the other host.
    const UnlockHeaders given { { "Authorization", "Bearer x" }, { "COOKIE", "a=1" }, { "x-kept", "y" } };
    // QUrl lowercases the host, so Api.Test and api.test are the same host and the three headers
    // stay.
    const QUrl requested("https://Api.Test/one");
    EXPECT_EQ(headersForHop(requested, QUrl("https://api.test/two"), given), given);
    const UnlockHeaders off = headersForHop(requested, QUrl("https://cdn.test/"), given);
    EXPECT_EQ(off, (UnlockHeaders { { "x-kept", "y" } }));
    // A subdomain is another host.
    EXPECT_EQ(headersForHop(requested, QUrl("https://www.api.test/"), given).size(), 1);
}

TEST(UnlockHopRules, CookieDomains)
{
    // The key is the domain a cookie is kept under, and nullopt means the cookie is refused. "
    // .EXAMPLE.com " is trimmed, loses its leading dot and is lowercased; an empty domain gives
    // the host itself. A single label such as "com" would cover unrelated sites. badexample.com
    // shows that the match must begin at a dot: a plain comparison of endings would accept it.
    struct Case {
        const char* host;
        const char* domain;
        std::optional<QString> key;
    } cases[] {
        { "www.Example.com", "", QStringLiteral("www.example.com") },
        { "www.example.com", "  .EXAMPLE.com ", QStringLiteral("example.com") },
        { "example.com", "example.com", QStringLiteral("example.com") },
        { "www.example.com", "com", std::nullopt },
        { "www.example.com", ".com", std::nullopt },
        { "www.example.com", "other.com", std::nullopt },
        { "badexample.com", "example.com", std::nullopt },
        { "www.example.com", "www.example.com.evil", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cookieDomainFor(c.host, c.domain), c.key) << c.host << " / " << c.domain;
}

TEST(UnlockExtractors, QuotedFieldTraceAndJsonSearch)
{
    EXPECT_EQ(extractQuotedField(R"({"region": "SG"})", "region"), QStringLiteral("SG"));
    // Blanks and tabs between the colon and the value are skipped.
    EXPECT_EQ(extractQuotedField(R"({"region":  	"SG"})", "region"), QStringLiteral("SG"));
    EXPECT_EQ(extractQuotedField(R"({"region": 12})", "region"), std::nullopt);
    // The first occurrence of the name decides: its value is not quoted, and the later "x" is not
    // tried.
    EXPECT_EQ(extractQuotedField(R"({"region": 12, "region": "x"})", "region"), std::nullopt);
    // A body cut off inside the value gives nothing, not half a code.
    EXPECT_EQ(extractQuotedField(R"({"region": "unterminated)", "region"), std::nullopt);
    // The name is matched with its closing quote, so "regions" is not taken for "region".
    EXPECT_EQ(extractQuotedField(R"({"regions": "x"})", "region"), std::nullopt);

    EXPECT_EQ(parseTraceLocation("fl=1\r\nloc=JP\r\nip=1"), QStringLiteral("JP"));
    // A lone carriage return ends a line as well.
    EXPECT_EQ(parseTraceLocation("fl=1\rloc=US\r"), QStringLiteral("US"));
    // An empty location is present but empty, which differs from nullopt, the answer when no line
    // begins with "loc=".
    EXPECT_EQ(parseTraceLocation("fl=1\nloc=\n"), QString());
    EXPECT_EQ(parseTraceLocation("fl=1\nxloc=JP"), std::nullopt);

    EXPECT_EQ(nonEmptyUpper(QStringLiteral(" jp ")), QStringLiteral("JP"));
    // Text that is blank after trimming becomes nullopt, so callers need not test for an empty
    // region.
    EXPECT_EQ(nonEmptyUpper(QStringLiteral("  ")), std::nullopt);

    // The search passes over values of the wrong type: the number 1 inside "a" and the null at the
    // top are skipped, and the string in the array below is found.
    const Json tree = Json::parse(R"({"a": {"countryCode": 1, "b": [{"countryCode": "TW"}]}, "countryCode": null})");
    EXPECT_EQ(findJson(tree, "countryCode", JsonWanted::string), Json("TW"));
    EXPECT_EQ(findJson(tree, "countryCode", JsonWanted::boolean), std::nullopt);
    // A hostile nesting is not followed to its end.
    const QString deep = QString(5000, u'[') + QStringLiteral(R"({"countryCode":"XX"})") + QString(5000, u']');
    // The value does exist, 5000 arrays down. The answer must still be nullopt, because following
    // such a body by recursion could exhaust the stack.
    EXPECT_EQ(findJson(parseJsonBody(deep), "countryCode", JsonWanted::string), std::nullopt);
}

TEST(UnlockClassifiers, AiServices)
{
    // ChatGPT is judged from two bodies. The word UNSUPPORTED_COUNTRY decides even without a
    // trace, and it is looked for in the raw text, since that row's body is not valid JSON. A
    // trace without a location line is a bad response for Claude, not an unsupported region.
    // Gemini's code has to be three capitals with a closing quote after the marker, so "Usa" and
    // the cut-off "US" both fail.
    struct Case {
        UnlockResult got;
        UnlockResult want;
    } cases[] {
        { classifyChatgpt(QStringLiteral("loc=JP"), std::nullopt),
          [] {
              // The second body is missing, so the verdict is a network failure, but the region
              // already read from the trace is kept.
              auto r = result(S::chatgpt, St::failed, QStringLiteral("JP"), R::network);
              return r;
          }() },
        { classifyChatgpt(std::nullopt, QStringLiteral("{\"UNSUPPORTED_COUNTRY\"}")),
          result(S::chatgpt, St::unavailable, std::nullopt, R::regionUnsupported) },
        { classifyChatgpt(QStringLiteral("loc=us"), QStringLiteral("{}")), result(S::chatgpt, St::available, "US") },
        { classifyClaude(QStringLiteral("ip=1\nloc=hk\n")),
          result(S::claude, St::unavailable, "HK", R::regionUnsupported) },
        { classifyClaude(QStringLiteral("ip=1\n")), result(S::claude, St::failed, std::nullopt, R::badResponse) },
        { classifyClaude(QStringLiteral("loc=JP")), result(S::claude, St::available, "JP") },
        { classifyGemini(QStringLiteral("x,2,1,200,\"USA\",y")), result(S::gemini, St::available, "USA") },
        { classifyGemini(QStringLiteral(",2,1,200,\"HKG\"")),
          result(S::gemini, St::unavailable, "HKG", R::regionUnsupported) },
        { classifyGemini(QStringLiteral(",2,1,200,\"Usa\"")),
          result(S::gemini, St::failed, std::nullopt, R::badResponse) },
        { classifyGemini(QStringLiteral(",2,1,200,\"US")),
          result(S::gemini, St::failed, std::nullopt, R::badResponse) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.got.toString().toStdString();
}

TEST(UnlockClassifiers, MediaServices)
{
    // Wraps an answer the way the classifier takes it; a request that brought no response is
    // passed as nullopt.
    const auto tt = [](int status, const char* body) {
        return std::optional<TiktokAnswer>(TiktokAnswer { status, body });
    };
    // TikTok combines two answers: a 403 in either makes the service unavailable, and the region
    // may come from the other one, as in the row that ends in JP. When both have an error status,
    // the later one is reported, 502 and not 500. For YouTube Premium the page's text comes first,
    // and the status just tells the two failures apart: 404 gives httpStatus, 200 gives
    // badResponse.
    struct Case {
        UnlockResult got;
        UnlockResult want;
    } cases[] {
        { classifyTiktok(tt(200, R"({"region":"sg-1"})"), std::nullopt), result(S::tiktok, St::available, "SG") },
        { classifyTiktok(std::nullopt, tt(403, R"({"region":"US"})")), result(S::tiktok, St::unavailable, "US") },
        { classifyTiktok(tt(403, "denied"), tt(200, R"({"region":"JP"})")), result(S::tiktok, St::unavailable, "JP") },
        { classifyTiktok(std::nullopt, std::nullopt), result(S::tiktok, St::failed, std::nullopt, R::network) },
        { classifyTiktok(tt(500, ""), tt(502, "")), result(S::tiktok, St::failed, std::nullopt, R::httpStatus, "502") },
        { classifyTiktok(tt(200, "Access Denied"), std::nullopt), result(S::tiktok, St::unavailable) },
        { classifyYoutubePremium(200, "YouTube Premium - Premium is not available in your country \"GL\":\"cn\""),
          result(S::youtubePremium, St::unavailable, "CN", R::regionUnsupported) },
        { classifyYoutubePremium(404, "nothing"),
          result(S::youtubePremium, St::failed, std::nullopt, R::httpStatus, "404") },
        { classifyYoutubePremium(200, "nothing"), result(S::youtubePremium, St::failed, std::nullopt, R::badResponse) },
        { classifyYoutubePremium(200, "Get YouTube Premium <span id=\"country-code\"> jp </span>"),
          result(S::youtubePremium, St::available, "JP") },
        { classifyPrimeVideo(R"("isServiceRestricted":true,"currentTerritory":"US")"),
          result(S::primeVideo, St::unavailable, std::nullopt, R::regionUnsupported) },
        { classifyPrimeVideo(R"({"currentTerritory":"de"})"), result(S::primeVideo, St::available, "DE") },
        { classifyPrimeVideo(R"({"currentTerritory":"de)"),
          result(S::primeVideo, St::failed, std::nullopt, R::badResponse) },
        { classifySpotify(200, QUrl("https://s.test/us-en/select"), R"({"countryCode":"GB"})"),
          result(S::spotify, St::available, "US") },
        { classifySpotify(200, QUrl("https://s.test/api/x"), R"({"countryCode":"gb"})"),
          result(S::spotify, St::available, "GB") },
        { classifySpotify(451, QUrl("https://s.test/api/x"), ""), result(S::spotify, St::unavailable) },
        { classifySpotify(500, QUrl("https://s.test/api/x"), ""),
          result(S::spotify, St::failed, std::nullopt, R::httpStatus, "500") },
        { classifyBilibili(R"({"code":-10403})"),
          result(S::bilibiliHkMcTw, St::unavailable, std::nullopt, R::regionUnsupported) },
        { classifyBilibili(R"({"code":0})"), result(S::bilibiliHkMcTw, St::available) },
        { classifyBilibili(R"({"code":"0"})"), result(S::bilibiliHkMcTw, St::failed, std::nullopt, R::badResponse) },
        { classifyBilibili("<html>"), result(S::bilibiliHkMcTw, St::failed, std::nullopt, R::badResponse) },
    };
    // The rows also fix which sign wins. For Prime Video the restriction flag beats the territory,
    // and the region is then left out. For Spotify the region in the final address beats the one
    // in the body, so /us-en/ gives US although the body says GB. Bilibili's code must be a
    // number: 0 is available, the string "0" is a bad response.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.got.toString().toStdString();
}

TEST(UnlockClassifiers, NetflixSteps)
{
    // A 403 is final by itself; the body is not needed for the verdict.
    EXPECT_EQ(classifyNetflixCdn(403, ""), result(S::netflix, St::unavailable, std::nullopt, R::ipBanned));
    EXPECT_EQ(classifyNetflixCdn(200, R"({"targets":[{"location":{"country":"jp"}}]})"),
              result(S::netflix, St::available, "JP"));
    // nullopt means the speed test has settled nothing, which is different from a failure. A
    // country that is a number counts as missing.
    for (const char* body : { "", "{}", R"({"targets":[]})", R"({"targets":[{"location":{"country":1}}]})", "<html>" })
        EXPECT_EQ(classifyNetflixCdn(200, body), std::nullopt) << body;

    using T = NetflixTitlesOutcome;
    // The two statuses belong to two titles, and one strong sign is enough. Two 404s mean
    // originals only; a 403 blocks even beside a 200; otherwise a 200 or a 301 leads on to the
    // region. Statuses that say none of this, such as 500 with 502, are a failure.
    EXPECT_EQ(classifyNetflixTitles(404, 404), T::originalsOnly);
    EXPECT_EQ(classifyNetflixTitles(200, 403), T::blocked);
    EXPECT_EQ(classifyNetflixTitles(404, 200), T::checkRegion);
    EXPECT_EQ(classifyNetflixTitles(301, 404), T::checkRegion);
    EXPECT_EQ(classifyNetflixTitles(500, 502), T::failed);

    // No redirect at all means US, as does an address without a region in its first path segment.
    // From "jp-en" the part before the hyphen is taken, giving JP.
    EXPECT_EQ(netflixRegionFromLocation(std::nullopt), "US");
    EXPECT_EQ(netflixRegionFromLocation(QStringLiteral("https://www.netflix.com/jp-en/title/1")), "JP");
    EXPECT_EQ(netflixRegionFromLocation(QStringLiteral("https://www.netflix.com//title/1")), "US");
    EXPECT_EQ(netflixRegionFromLocation(QStringLiteral("/title")), "US");
}

TEST(UnlockClassifiers, DisneySteps)
{
    // Each step returns either a final result or the string for the next request. std::get throws
    // when the other kind is held, so a step that takes the wrong branch fails the test before any
    // comparison.
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyDevice(403, "")),
              result(S::disneyPlus, St::unavailable, std::nullopt, R::ipBanned));
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyDevice(200, "{}")),
              result(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
    EXPECT_EQ(std::get<QString>(classifyDisneyDevice(200, R"({"assertion":"abc"})")), "abc");
    // The text in the body outranks the status: with "forbidden-location" a 400 means a banned
    // address, without it the same 400 is a plain HTTP failure.
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyToken(400, R"({"error":"forbidden-location"})")),
              result(S::disneyPlus, St::unavailable, std::nullopt, R::ipBanned));
    EXPECT_EQ(std::get<UnlockResult>(classifyDisneyToken(400, "{}")),
              result(S::disneyPlus, St::failed, std::nullopt, R::httpStatus, "400"));
    EXPECT_EQ(std::get<QString>(classifyDisneyToken(200, R"({"refresh_token":"r"})")), "r");

    // The final address alone can show that the service is not offered: the preview page says so,
    // the front page does not.
    EXPECT_TRUE(disneyUnavailableFromUrl(QUrl("https://www.disneyplus.com/en-gb/preview")));
    EXPECT_FALSE(disneyUnavailableFromUrl(QUrl("https://www.disneyplus.com/")));

    const QString jp = R"({"data":{"countryCode":"JP","inSupportedLocation":false}})";
    // JP counts as available although the body says false and the third argument is true, so the
    // country is looked at before both.
    EXPECT_EQ(classifyDisneyGraphql(200, jp, true), result(S::disneyPlus, St::available, "JP"));
    // The fields lie inside an array under another name here: they are found by a search through
    // the tree, not at a fixed path.
    const QString us = R"({"x":[{"countryCode":"US","inSupportedLocation":true}]})";
    // With true as the third argument the US result turns unavailable and loses its region; with
    // false the same body is available.
    EXPECT_EQ(classifyDisneyGraphql(200, us, true), result(S::disneyPlus, St::unavailable));
    EXPECT_EQ(classifyDisneyGraphql(200, us, false), result(S::disneyPlus, St::available, "US"));
    // A known country outside the supported locations is partial, not unavailable, and its code
    // stays in the case it was sent in.
    EXPECT_EQ(classifyDisneyGraphql(200, R"({"countryCode":"tw","inSupportedLocation":false})", false),
              result(S::disneyPlus, St::partial, "tw", R::comingSoon));
    // The country without the location flag is not enough for a verdict, and the flag's absence is
    // not read as false.
    EXPECT_EQ(classifyDisneyGraphql(200, R"({"countryCode":"TW"})", false),
              result(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
    // These answers leave the question open, so a fallback can still be tried. A 401 does so even
    // with a body that would otherwise give US.
    for (const auto& [status, body] :
         { std::pair<int, QString> { 401, us }, { 200, "" }, { 200, "<html>" }, { 200, "{}" } })
        EXPECT_EQ(classifyDisneyGraphql(status, body, false), std::nullopt) << status << body.toStdString();

    // The fallback reads the region from the raw text: this fragment is not a complete JSON
    // document.
    EXPECT_EQ(disneyFallbackRegion(R"("region": "jp")"), result(S::disneyPlus, St::available, "JP"));
    EXPECT_EQ(disneyFallbackRegion("none"), std::nullopt);
    // The last word when the fallback finds no region either. A 200 with readable JSON means
    // unavailable, another status is reported as such, and a page that is not JSON is a bad
    // response.
    EXPECT_EQ(disneyGraphqlFallbackMissing(200, "{}"), result(S::disneyPlus, St::unavailable));
    EXPECT_EQ(disneyGraphqlFallbackMissing(401, "{}"),
              result(S::disneyPlus, St::failed, std::nullopt, R::httpStatus, "401"));
    EXPECT_EQ(disneyGraphqlFallbackMissing(200, "<html>"),
              result(S::disneyPlus, St::failed, std::nullopt, R::badResponse));

    // The body is compared as text, so a change in key order or spacing shows up here too, which a
    // comparison of parsed JSON would miss.
    EXPECT_EQ(disneyDeviceBody(),
              R"({"deviceFamily":"browser","applicationRuntime":"chrome","deviceProfile":"windows","attributes":{}})");
}

TEST(UnlockClassifiers, BahamutSteps)
{
    EXPECT_EQ(bahamutDeviceId(R"({"deviceid":"d-1"})"), QStringLiteral("d-1"));
    // The identifier has to be a string; a number is not converted.
    EXPECT_EQ(bahamutDeviceId(R"({"deviceid":1})"), std::nullopt);
    // The presence of animeSn in the reply is what counts as unlocked.
    EXPECT_TRUE(bahamutTokenUnlocked(R"({"animeSn":1})"));
    EXPECT_FALSE(bahamutTokenUnlocked("{}"));
    EXPECT_EQ(bahamutRegion(R"(<b data-geo="tw">)"), QStringLiteral("TW"));
    // Without the closing quote no region is given, as with the other text readers.
    EXPECT_EQ(bahamutRegion(R"(<b data-geo="tw)"), std::nullopt);
}

TEST(UnlockResults, TextFormAndTheBlockedHint)
{
    // The exact text matters because an absent region is written as "null", and the detail may
    // hold two statuses joined by an underscore.
    EXPECT_EQ(unlockFailed(S::netflix, R::httpStatus, QStringLiteral("500_502")).toString(),
              "UnlockResult(netflix, failed, region=null, reason=httpStatus, detail=500_502)");
    // The hint needs both an AI service and a failure in which no answer came, a timeout or a
    // network error. A bad response shows that something did answer, and Netflix is not an AI
    // service.
    EXPECT_TRUE(isAiBlockedLikely(unlockFailed(S::chatgpt, R::timeout)));
    EXPECT_TRUE(isAiBlockedLikely(unlockFailed(S::gemini, R::network)));
    EXPECT_FALSE(isAiBlockedLikely(unlockFailed(S::chatgpt, R::badResponse)));
    EXPECT_FALSE(isAiBlockedLikely(unlockFailed(S::netflix, R::network)));
    // A failure given without a reason is filled in as a network failure, and the region is left
    // as it was.
    EXPECT_EQ(unlockWithFailureReason(S::spotify, St::failed, QStringLiteral("US"), std::nullopt),
              result(S::spotify, St::failed, "US", R::network));
}

TEST(UnlockOriginsSetting, PublicSitesUnlessNamedAndBadValuesRefused)
{
    const UnlockOrigins defaults;
    EXPECT_EQ(defaults.url(UnlockEndpoint::netflixWeb, "/title/1"), "https://www.netflix.com/title/1");

    const auto set = UnlockOrigins::fromSetting(R"({"netflixWeb": "https://127.0.0.3:8443/"})");
    ASSERT_TRUE(set);
    // The trailing slash is dropped, so that adding a path such as "/title/1" does not produce a
    // double slash.
    EXPECT_EQ(set->origin(UnlockEndpoint::netflixWeb), "https://127.0.0.3:8443");
    // Endpoints that the setting does not name keep their public address.
    EXPECT_EQ(set->origin(UnlockEndpoint::claudeWeb), "https://claude.ai");
    // An empty value is accepted and not treated as malformed JSON.
    EXPECT_TRUE(UnlockOrigins::fromSetting(""));
    // Plain http only to this machine.
    const auto local
        = UnlockOrigins::fromSetting(R"({"netflixWeb": "http://127.0.0.1:8080", "claudeWeb": "http://localhost:9"})");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->url(UnlockEndpoint::netflixWeb, "/title/1"), "http://127.0.0.1:8080/title/1");
    EXPECT_EQ(local->origin(UnlockEndpoint::claudeWeb), "http://localhost:9");

    for (const char* bad : { "[]", "not json", R"({"nope": "https://a.test"})", R"({"netflixWeb": "http://a.test"})",
                             R"({"netflixWeb": "http://10.0.0.1"})", R"({"netflixWeb": "https://a.test/path"})",
                             R"({"netflixWeb": "https://u@a.test"})", R"({"netflixWeb": 1})" }) {
        QString error;
        EXPECT_FALSE(UnlockOrigins::fromSetting(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(UnlockOrigins::fromSetting(QString(9000, u' ') + "{}"));
}

TEST(UnlockOriginsSetting, TokensComeFromTheBuildValuesAndNeverReachTheLog)
{
    QStringList printed;
    // The sink holds a reference to the local list, so this logger must be replaced before the
    // test returns.
    BoardLogger::setInstance(
        std::make_shared<ConsoleLogger>(LoggerLevel::debug, [&printed](const QString& line) { printed << line; }));
    BuildValues::instance().set(UnlockOrigins::kNetflixTokenKey, "AbCdEfGh0123456789AbCdEfGh012345");
    // The blank and the line break make this value unusable as a token: a line break inside a
    // header value would begin a new header.
    BuildValues::instance().set(UnlockOrigins::kDisneyTokenKey, "bad token\r\nx: y");
    // Malformed origins do not stop the load: the public addresses stay in force, and the tokens
    // are read independently of them.
    BuildValues::instance().set(UnlockOrigins::kOriginsKey, "{oops");
    const UnlockOrigins origins = UnlockOrigins::fromBuildValues();
    EXPECT_EQ(origins.netflixToken, "AbCdEfGh0123456789AbCdEfGh012345");
    EXPECT_EQ(origins.disneyToken, QString()) << "a value that is no token goes nowhere";
    EXPECT_EQ(origins.origin(UnlockEndpoint::netflixWeb), "https://www.netflix.com");
    // Build values are shared by the whole process, and a token left behind would change which
    // requests a later probe sends.
    for (const char* key :
         { UnlockOrigins::kNetflixTokenKey, UnlockOrigins::kDisneyTokenKey, UnlockOrigins::kOriginsKey })
        BuildValues::instance().remove(key);
    BoardLogger::setInstance(nullptr);
    const QString log = printed.join(u'\n');
    // Looks for the first 18 characters and not the whole token, so a shortened token in the log
    // is caught as well.
    EXPECT_FALSE(log.contains("AbCdEfGh0123456789")) << log.toStdString();
    EXPECT_FALSE(log.contains("bad token"));
    // The refusal must still be logged, under the name of the key, so a wrong setting can be
    // noticed.
    EXPECT_TRUE(log.contains("UNLOCK_CHECK_ORIGINS refused"));
}

/// Answers every request with one canned response and counts them.
class CountingHttp : public UnlockHttp {
public:
    QCoro::Task<UnlockResponse> get(QString url, UnlockHeaders, bool) override
    {
        urls << url;
        // The 404 has an empty body and reports the requested address as the final one, so no
        // probe sees a redirect.
        co_return UnlockResponse { 404, {}, {}, QUrl(url) };
    }
    QCoro::Task<UnlockResponse> post(QString url, QString, QString, UnlockHeaders) override
    {
        // Posts go into the same list as gets, so an empty list proves that neither kind was sent.
        urls << url;
        co_return UnlockResponse { 404, {}, {}, QUrl(url) };
    }
    void close() override { }
    QStringList urls;
};

TEST(UnlockTokens, WithoutTokensNetflixSkipsItsSpeedTestAndDisneyAsksNothing)
{
    auto http = std::make_shared<CountingHttp>();
    UnlockOrigins origins;
    // The default origins hold no token. The probe ends before its first request, and the missing
    // token is reported as a bad response.
    const UnlockResult disney = await(checkDisneyPlus(http, origins));
    EXPECT_EQ(disney, result(S::disneyPlus, St::failed, std::nullopt, R::badResponse));
    EXPECT_TRUE(http->urls.isEmpty());

    const UnlockResult netflix = await(checkNetflix(http, origins));
    // Without a token the title pages are all that is left to ask: both give 404, which means
    // originals only and is shown as partial.
    EXPECT_EQ(netflix, result(S::netflix, St::partial, std::nullopt, R::originalsOnly));
    ASSERT_EQ(http->urls.size(), 2);
    EXPECT_FALSE(http->urls.join(' ').contains("speedtest"));

    origins.netflixToken = "T0ken";
    // The record still holds the two addresses of the previous run, and first() below has to see
    // the new run's first request.
    http->urls.clear();
    // The verdict is not looked at here; what counts is that a token brings the speed test in,
    // ahead of the title pages.
    await(checkNetflix(http, origins));
    EXPECT_EQ(http->urls.first(), "https://api.fast.com/netflix/speedtest/v2?https=true&token=T0ken&urlCount=5");
}

} // namespace
} // namespace kestivo::test
