/*
 * Answers the HTTP requests of the core's controller. handle() checks the bearer secret, picks a
 * method by the first path segment, and that method reads or changes the CoreRuntime and passes a
 * response to the reply callback. Delay tests, DNS lookups and a delayed version answer from a
 * later callback, so those capture copies of what they need. Streams are not produced here: the
 * response just names the kind of stream. The upstream behaviour flag hides some routes and
 * changes the form of others.
 */
#include "controller_router.h"

#include "config_document.h"
#include "core_log.h"
#include "core_runtime.h"
#include "rule_matcher.h"
#include "stream_hub.h"
#include "upstream_core.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace kestivo::zuvicore {

namespace {

HttpResponse notFound()
{
    return HttpResponse::message(404, QStringLiteral("Resource not found"));
}
HttpResponse notAllowed()
{
    return HttpResponse::message(405, QStringLiteral("Method Not Allowed"));
}
HttpResponse badBody()
{
    return HttpResponse::message(400, QStringLiteral("Body invalid"));
}

// Collects the differing bits of all byte pairs in diff, so the time taken does not show how many
// leading bytes matched, as an early exit would. One differing pair is enough: 'a' ^ 'c' is 0x02,
// and later pairs cannot clear that bit again. The length test comes first because the loop
// indexes both arrays by the size of a.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString queryValue(const HttpRequest& request, const QString& key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

ControllerRouter::ControllerRouter(CoreRuntime& core, QObject* parent)
    : QObject(parent)
    , core_(core)
{ }

bool ControllerRouter::authorised(const HttpRequest& head) const
{
    // The secret is asked of the core for each request and not kept here. The whole header value
    // is compared, so the "Bearer " prefix has to match in case and spacing too.
    const QByteArray secret = core_.secret().toUtf8();
    if (secret.isEmpty())
        return true;
    return constantTimeEquals(head.header("authorization"), "Bearer " + secret);
}

void ControllerRouter::handle(const HttpRequest& request, std::function<void(HttpResponse)> reply)
{
    if (!authorised(request))
        return reply(HttpResponse::message(401, QStringLiteral("Unauthorized")));
    // value() gives an empty string where a segment does not exist, so a request for the bare root
    // matches no route and ends in the 404 at the bottom.
    const QString first = request.segments.value(0);
    const QByteArray& method = request.method;
    // The size test is part of the match: "/version/x" falls through to 404, while a wrong method
    // on "/version" gets 405.
    if (first == QLatin1String("version") && request.segments.size() == 1)
        return method == "GET" ? version(reply) : reply(notAllowed());
    // This and the next four routes are matched by their first segment alone; their methods check
    // the remaining segments and the HTTP method themselves.
    if (first == QLatin1String("configs"))
        return configs(request, reply);
    if (first == QLatin1String("proxies"))
        return proxies(request, reply);
    if (first == QLatin1String("group"))
        return groups(request, reply);
    if (first == QLatin1String("providers"))
        return providers(request, reply);
    if (first == QLatin1String("connections"))
        return connections(request, reply);
    if (first == QLatin1String("rules") && request.segments.size() == 1)
        return method == "GET" ? reply(HttpResponse::json(200, RuleMatcher::rulesJson(core_.rules())))
                               : reply(notAllowed());
    if (first == QLatin1String("dns") && request.segments.value(1) == QLatin1String("query")
        && request.segments.size() == 2)
        return method == "GET" ? dnsQuery(request, reply) : reply(notAllowed());
    if (first == QLatin1String("cache") && request.segments.size() == 3
        && request.segments.value(2) == QLatin1String("flush")) {
        // The method is checked before the cache name, so a GET on an unknown cache gets 405 and a
        // POST on it gets 404.
        if (method != "POST")
            return reply(notAllowed());
        // The upstream core of this line has no DNS cache flush.
        if (request.segments.value(1) == QLatin1String("dns") && !core_.behaviours().upstream) {
            core_.resolver().flush();
            return reply(HttpResponse::noContent());
        }
        // Without fake-ip mode the pool is empty; there is nothing to flush.
        if (request.segments.value(1) == QLatin1String("fakeip"))
            return reply(HttpResponse::noContent());
        return reply(notFound());
    }
    if ((first == QLatin1String("traffic") || first == QLatin1String("memory") || first == QLatin1String("logs"))
        && request.segments.size() == 1)
        return method == "GET" ? stream(request, reply) : reply(notAllowed());
    // With upstream behaviour the condition fails and the path gets the same 404 as an unknown
    // one.
    if (first == QLatin1String("zuvi") && request.segments.value(1) == QLatin1String("diag")
        && request.segments.size() == 2 && !core_.behaviours().upstream)
        return method == "GET" ? reply(HttpResponse::text(200, core_.diagnostics())) : reply(notAllowed());
    reply(notFound());
}

void ControllerRouter::version(Reply reply)
{
    const HttpResponse response = HttpResponse::json(
        200,
        Json { { "meta", true },
               { "version", core_.behaviours().upstream ? UpstreamCore::version : CoreRuntime::version } });
    const int delayMs = core_.behaviours().versionDelayMs;
    if (delayMs <= 0)
        return reply(response);
    // The timer is bound to this router, so it does not fire once the router is destroyed. The
    // lambda holds copies because the locals are gone by then.
    QTimer::singleShot(delayMs, this, [reply, response] { reply(response); });
}

void ControllerRouter::configs(const HttpRequest& request, Reply reply)
{
    const QByteArray& method = request.method;
    if (request.segments.size() == 2 && request.segments[1] == QLatin1String("geo")) {
        if (method != "POST")
            return reply(notAllowed());
        // This core carries no geo databases, so there is nothing to update.
        CoreLog::instance().info(QStringLiteral("[GEO] no geo databases to update"));
        // This answers 204 although no work was done, so a client that asks for an update sees
        // success.
        return reply(HttpResponse::noContent());
    }
    if (request.segments.size() != 1)
        return reply(notFound());
    if (method == "GET")
        return reply(HttpResponse::json(200, core_.configsJson()));
    // GET has been answered above, so a body is needed from here on. This check comes before the
    // method checks: a DELETE whose body is "[]" gets 400, not 405.
    const auto body = parseJson(request.body);
    if (!body || !body->is_object())
        return reply(badBody());
    if (method == "PATCH" && core_.behaviours().embedMode) {
        HttpResponse refused = notAllowed();
        // Embed mode refuses PATCH alone; the Allow header tells the client which methods still
        // work here.
        refused.headers.append({ QByteArray("Allow"), QByteArray("GET, PUT") });
        return reply(refused);
    }
    if (method == "PATCH") {
        // The patch is prepared on a copy, so the parsed body stays as it was. With upstream
        // behaviour the changes must first pass decodePatch(), and a refusal there means the core
        // is never asked to apply them.
        Json changes = *body;
        if (core_.behaviours().upstream && !UpstreamCore::decodePatch(changes))
            return reply(badBody());
        // patch() reports failure through its text: empty means applied and gives 204, otherwise
        // the text goes to the client with 400.
        const QString error = core_.patch(changes);
        return reply(error.isEmpty() ? HttpResponse::noContent() : HttpResponse::message(400, error));
    }
    if (method != "PUT")
        return reply(notAllowed());
    // The sources have a fixed order: payload wins over path, and when both are empty, as in "{}",
    // the core's own configuration file is read again.
    const QString payload = textAt(*body, "payload");
    const QString path = textAt(*body, "path");
    try {
        // The new document is read and checked in full before reload() is called. A ConfigError
        // from parse() or load() therefore jumps to the catch block while the running
        // configuration is still untouched.
        ConfigDocument document;
        if (!payload.isEmpty()) {
            document = ConfigDocument::parse(payload.toUtf8(), core_.dialect());
        } else if (!path.isEmpty()) {
            // Only files inside the home directory may be loaded by path.
            const QString home = QDir(core_.home()).canonicalPath();
            // Canonical paths have ".." and symbolic links resolved, so neither can lead out of
            // the home directory unnoticed. A file that does not exist gives an empty string and
            // gets the same 400.
            const QString file = QFileInfo(path).canonicalFilePath();
            // The added slash keeps sibling directories out: with home "/srv/core", the file
            // "/srv/core2/a.yaml" starts with the home path but not with "/srv/core/".
            if (home.isEmpty() || file.isEmpty() || !file.startsWith(home + QLatin1Char('/')))
                return reply(HttpResponse::message(400, QStringLiteral("path is not subpath of home directory")));
            // Load the resolved name that was just checked, not the path as the client sent it.
            document = ConfigDocument::load(file, core_.dialect());
        } else {
            document = ConfigDocument::load(core_.configPath(), core_.dialect());
        }
        core_.reload(document);
    } catch (const ConfigError& e) {
        CoreLog::instance().error(e.message());
        return reply(HttpResponse::message(400, e.message()));
    }
    reply(HttpResponse::noContent());
}

void ControllerRouter::proxies(const HttpRequest& request, Reply reply)
{
    const QByteArray& method = request.method;
    const QStringList& segments = request.segments;
    if (segments.size() == 1)
        return method == "GET" ? reply(HttpResponse::json(200, core_.registry().proxiesJson())) : reply(notAllowed());
    const QString name = segments[1];
    // The name is looked up before the method or a third segment is examined, so an unknown proxy
    // gives 404 whatever was asked of it.
    const Outbound* outbound = core_.registry().find(name);
    if (!outbound)
        return reply(notFound());
    if (segments.size() == 3 && segments[2] == QLatin1String("delay"))
        return method == "GET" ? delay(name, request, reply) : reply(notAllowed());
    if (segments.size() != 2)
        return reply(notFound());
    if (method == "GET")
        return reply(HttpResponse::json(200, core_.registry().outboundJson(*outbound)));
    if (method != "PUT")
        return reply(notAllowed());
    const auto body = parseJson(request.body);
    // The order matters: contains() needs an object, and reading a missing key from a const Json
    // is undefined. A body such as {"name": 5} is refused here.
    if (!body || !body->is_object() || !body->contains("name") || !(*body)["name"].is_string())
        return reply(badBody());
    const QString target = textAt(*body, "name");
    // A refusal set in the behaviours is answered before the registry is touched, so the earlier
    // selection stays in force.
    if (core_.behaviours().refuseSelectionOf(name))
        return reply(HttpResponse::message(503, QStringLiteral("Selector update error: refused by test behaviour")));
    // Each result returns its own reply and there is no default; a new SelectResult value needs a
    // case here, or the request would go unanswered.
    switch (core_.registry().select(name, target)) {
    case ProxyRegistry::SelectResult::ok:
        CoreLog::instance().debug(QStringLiteral("[Selector] %1 selected %2").arg(name, target));
        return reply(HttpResponse::noContent());
    case ProxyRegistry::SelectResult::notFound:
        return reply(notFound());
    case ProxyRegistry::SelectResult::notSelector:
        return reply(HttpResponse::message(400, QStringLiteral("Must be a Selector")));
    case ProxyRegistry::SelectResult::notMember:
        return reply(HttpResponse::message(400, QStringLiteral("Selector update error: proxy not exist")));
    }
}

void ControllerRouter::delay(const QString& name, const HttpRequest& request, Reply reply)
{
    const QString url = queryValue(request, QStringLiteral("url"));
    bool ok = false;
    // toInt() clears ok for a missing or malformed number. "5000" passes, while "5s", "0" and "-1"
    // all lead to the 400 below.
    const int timeout = queryValue(request, QStringLiteral("timeout")).toInt(&ok);
    if (url.isEmpty() || !ok || timeout <= 0)
        return reply(badBody());
    // The callback keeps its own copy of reply, since the result may arrive after this method has
    // returned. A timeout maps to 504 and any other failure to 503, so clients can tell the two
    // apart.
    core_.testDelay(name, url, timeout, this, [reply](DelayProber::Outcome outcome, int delayMs) {
        if (outcome == DelayProber::Outcome::ok)
            reply(HttpResponse::json(200, Json { { "delay", delayMs } }));
        else if (outcome == DelayProber::Outcome::timeout)
            reply(HttpResponse::message(504, QStringLiteral("Timeout")));
        else
            reply(HttpResponse::message(503, QStringLiteral("An error occurred in the delay test")));
    });
}

// Serves paths of exactly three segments, the last one being the action. The group is looked up
// first, so a plain proxy's name gives 404 here even though it exists under "/proxies".
void ControllerRouter::groups(const HttpRequest& request, Reply reply)
{
    const QStringList& segments = request.segments;
    if (segments.size() != 3)
        return reply(notFound());
    const Outbound* group = core_.registry().find(segments[1]);
    if (!group || !group->isGroup())
        return reply(notFound());
    if (request.method != "GET")
        return reply(notAllowed());
    if (segments[2] == QLatin1String("weights")) {
        if (core_.behaviours().upstream)
            return reply(notFound());
        // Weights exist for groups of kind "smart"; another group is a valid name with the wrong
        // kind, hence 400 and not 404.
        if (group->groupKind != QLatin1String("smart"))
            return reply(HttpResponse::message(400, QStringLiteral("not a smart group")));
        return reply(HttpResponse::json(200, core_.registry().weightsJson(*group)));
    }
    if (segments[2] != QLatin1String("delay"))
        return reply(notFound());
    const QString url = queryValue(request, QStringLiteral("url"));
    bool ok = false;
    const int timeout = queryValue(request, QStringLiteral("timeout")).toInt(&ok);
    if (url.isEmpty() || !ok || timeout <= 0)
        return reply(badBody());
    // One reply is sent for the whole batch, keyed by member name; a name that occurs twice keeps
    // its last value. Starting from Json::object() makes an empty result "{}" and not null. The
    // callback does not use the group pointer, which a reload might leave dangling.
    core_.testMany(group->members, url, timeout, this, [reply](const QList<QPair<QString, int>>& results) {
        Json map = Json::object();
        for (const auto& [member, delayMs] : results)
            map[toStd(member)] = delayMs;
        reply(HttpResponse::json(200, map));
    });
}

void ControllerRouter::providers(const HttpRequest& request, Reply reply)
{
    const QStringList& segments = request.segments;
    // Four segments are the longest form, as in "/providers/proxies/a/healthcheck". value(1) also
    // covers a bare "/providers", which gets 404.
    if (segments.value(1) != QLatin1String("proxies") || segments.size() > 4)
        return reply(notFound());
    if (request.method != "GET")
        return reply(notAllowed());
    const ProxyRegistry& registry = core_.registry();
    const bool upstream = core_.behaviours().upstream;
    // This lambda and the next capture locals by reference, so they may run only while this method
    // does and must not be used in the callback given to testMany(). Names the registry does not
    // know are left out of the list.
    const auto proxyList = [&](const QStringList& names) {
        Json list = Json::array();
        for (const QString& name : names)
            if (const Outbound* outbound = registry.find(name))
                list.push_back(registry.outboundJson(*outbound));
        return list;
    };
    const auto providerJson = [&](const ProxyProvider& provider) {
        return provider.toJson(proxyList(registry.providerProxyNames(provider.name)), upstream);
    };
    // The upstream core lists its pseudo-providers too; a real provider of
    // the same name wins.
    const QList<CompatibleProvider> compatible = upstream
        ? UpstreamCore::compatibleProviders(core_.proxiesConfig(), core_.groupsConfig())
        : QList<CompatibleProvider>();
    // Real providers are entered first and a pseudo-provider is added just when its name is still
    // free, which gives the real one precedence.
    if (segments.size() == 2) {
        Json map = Json::object();
        for (const ProxyProvider& provider : core_.providers().providers())
            map[toStd(provider.name)] = providerJson(provider);
        for (const CompatibleProvider& provider : compatible)
            if (!map.contains(toStd(provider.name)))
                map[toStd(provider.name)] = provider.toJson(proxyList(provider.members));
        return reply(HttpResponse::json(200, Json { { "providers", map } }));
    }
    // The three values are filled from either kind of provider, so the code after the lookup need
    // not know which it was.
    Json answer;
    QStringList members;
    QString testUrl;
    if (const ProxyProvider* provider = core_.providers().find(segments[2])) {
        answer = providerJson(*provider);
        members = registry.providerProxyNames(provider->name);
        testUrl = provider->testUrl;
    } else {
        // Without upstream behaviour the list is empty, so this search finds nothing and an
        // unknown name gives 404.
        const auto it = std::find_if(compatible.cbegin(), compatible.cend(),
                                     [&](const CompatibleProvider& p) { return p.name == segments[2]; });
        if (it == compatible.cend())
            return reply(notFound());
        answer = it->toJson(proxyList(it->members));
        members = it->members;
        testUrl = it->testUrl;
    }
    if (segments.size() == 3)
        return reply(HttpResponse::json(200, answer));
    if (segments[3] != QLatin1String("healthcheck"))
        return reply(notFound());
    const QString url = testUrl.isEmpty() ? QString::fromLatin1(CoreRuntime::defaultTestUrl) : testUrl;
    // The measured delays are dropped in this callback; the 204 tells the client that the tests
    // have finished, not that they succeeded.
    core_.testMany(members, url, CoreRuntime::defaultDelayTimeoutMs, this,
                   [reply](const QList<QPair<QString, int>>&) { reply(HttpResponse::noContent()); });
}

void ControllerRouter::connections(const HttpRequest& request, Reply reply)
{
    const QStringList& segments = request.segments;
    if (segments.size() == 1 && request.method == "GET") {
        // The same path serves two uses: a WebSocket upgrade gets a running stream, a plain GET
        // gets one snapshot.
        if (request.wantsWebSocket())
            return stream(request, reply);
        return reply(HttpResponse::json(200, core_.tracker().snapshot(StreamHub::memoryInUse())));
    }
    // Paths of one or two segments exist, so a wrong method there is 405, which includes a GET on
    // a single connection; anything deeper is 404.
    if (request.method != "DELETE")
        return reply(segments.size() <= 2 ? notAllowed() : notFound());
    if (segments.size() == 1) {
        core_.tracker().closeAll();
        return reply(HttpResponse::noContent());
    }
    if (segments.size() == 2) {
        // The result is ignored on purpose of the reply: an unknown id, such as a connection that
        // has just ended, gets 204 as well.
        core_.tracker().close(segments[1]);
        return reply(HttpResponse::noContent());
    }
    reply(notFound());
}

void ControllerRouter::dnsQuery(const HttpRequest& request, Reply reply)
{
    const QString name = queryValue(request, QStringLiteral("name")).trimmed();
    const QString type = queryValue(request, QStringLiteral("type")).toUpper();
    if (name.isEmpty())
        return reply(HttpResponse::message(400, QStringLiteral("name is required")));
    // Records set in the behaviours are answered before the type is checked, so they apply to
    // every query type. The lookup uses the trimmed name as sent: "a.test" and "a.test." are
    // different keys.
    const auto canned = core_.behaviours().dnsRecords.constFind(name);
    if (canned != core_.behaviours().dnsRecords.constEnd()) {
        // Names are reported in absolute form: "a.test" becomes "a.test.", and a name that already
        // ends in a dot is kept.
        const QString fqdn = name.endsWith(QLatin1Char('.')) ? name : name + QLatin1Char('.');
        return reply(HttpResponse::json(200,
                                        Json { { "Status", 0 },
                                               { "Question", Json::array({ { { "Name", toStd(fqdn) } } }) },
                                               { "Answer", Json::parse(*canned) } }));
    }
    // Maps the type to its DNS number, 1 for A and 28 for AAAA, with A as the default. Any other
    // type gives 0, which serves as the mark for an invalid one; "aaaa" works because the text was
    // put in upper case.
    const int qtype = type.isEmpty() || type == QLatin1String("A") ? 1 : type == QLatin1String("AAAA") ? 28 : 0;
    if (qtype == 0)
        return reply(HttpResponse::message(400, QStringLiteral("invalid query type")));
    core_.resolver().resolve(
        name, this, [reply, name, qtype](const QList<QHostAddress>& addresses, const QString& error) {
            if (!error.isEmpty())
                return reply(HttpResponse::message(500, error));
            const QString fqdn = name.endsWith(QLatin1Char('.')) ? name : name + QLatin1Char('.');
            Json answers = Json::array();
            for (const QHostAddress& address : addresses) {
                const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
                // Keeps the addresses of the requested family. For qtype 28 an IPv4 address
                // compares false with true and is skipped, while an IPv6 address compares false
                // with false and stays.
                if ((qtype == 1) != v4)
                    continue;
                answers.push_back({ { "name", toStd(fqdn) },
                                    { "type", qtype },
                                    { "TTL", DnsResolver::cacheSeconds },
                                    { "data", toStd(address.toString()) } });
            }
            // Status 3 is the DNS code for a name that does not exist. It is also sent when the
            // name has addresses of the other family alone, because the test looks at the filtered
            // list.
            Json replyBody { { "Status", answers.empty() ? 3 : 0 },
                             { "Question",
                               Json::array({ { { "Name", toStd(fqdn) }, { "Qtype", qtype }, { "Qclass", 1 } } }) },
                             { "TC", false },
                             { "RD", true },
                             { "RA", true },
                             { "AD", false },
                             { "CD", false } };
            // With no answers the key is left out altogether, so clients must not expect an empty
            // array.
            if (!answers.empty())
                replyBody["Answer"] = answers;
            reply(HttpResponse::json(200, replyBody));
        });
}

void ControllerRouter::stream(const HttpRequest& request, Reply reply)
{
    // The response carries a stream kind in place of a body. Connections come here for WebSocket
    // requests, the other three kinds for a plain GET too.
    HttpResponse response;
    const QString first = request.segments.value(0);
    if (first == QLatin1String("traffic")) {
        response.stream = StreamKind::traffic;
    } else if (first == QLatin1String("memory")) {
        response.stream = StreamKind::memory;
    } else if (first == QLatin1String("connections")) {
        response.stream = StreamKind::connections;
    } else {
        // The callers leave just "logs" for this branch. A missing level means "info", and an
        // unknown one is refused here, before any stream is set up.
        const QString levelName = queryValue(request, QStringLiteral("level"));
        const auto level = logLevelFromName(levelName.isEmpty() ? QStringLiteral("info") : levelName);
        if (!level)
            return reply(HttpResponse::message(400, QStringLiteral("Level error")));
        response.stream = StreamKind::logs;
        response.streamLevel = static_cast<int>(*level);
    }
    reply(response);
}

} // namespace kestivo::zuvicore
