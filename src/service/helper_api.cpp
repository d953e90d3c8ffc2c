/*
 * Answers one parsed HTTP request by walking a table of routes. A route is taken when method and
 * first path segment match, the header values are printable, the guard accepts them and, for a
 * route that reads a body, the body parses; its work then runs on the shared CoreController and
 * the result becomes the reply text. A failed step moves on through the table, and the request
 * ends in an empty refusal. Calls may run on several pool threads at once, so a route that needs
 * exclusion takes the controller's operation lock.
 */
#include "service/helper_api.h"

#include <functional>

namespace kestivo::helper {

namespace {

enum class Refusal { None, BadRequest, Unauthorized };

// An absent header passes here; whether it may be absent is for requestGuard to decide. A byte
// such as 0xC3 (195) lies above 0x7E and fails.
bool visibleAscii(const std::optional<QByteArray>& value)
{
    if (!value)
        return true;
    for (char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte > 0x7E) && byte != '\t')
            return false;
    }
    return true;
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

/// application/json with optional parameters, compared without case.
bool isJsonMediaType(const QByteArray& value)
{
    // split returns at least one part even for an empty value, so parts[0] exists.
    const QList<QByteArray> parts = value.split(';');
    const QByteArray type = parts[0].trimmed();
    const qsizetype slash = type.indexOf('/');
    if (slash < 0 || !isToken(type.left(slash)) || !isToken(type.mid(slash + 1)))
        return false;
    if (type.left(slash).toLower() != "application" || type.mid(slash + 1).toLower() != "json")
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        // Refuses both a missing equals sign (-1) and an empty name (0); a trailing semicolon
        // fails here too, as it leaves an empty parameter.
        if (equals <= 0 || !isToken(parameter.left(equals)))
            return false;
        const QByteArray v = parameter.mid(equals + 1);
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        const bool quoted = v.size() >= 2 && v.startsWith('"') && v.endsWith('"');
        if (!quoted && !isToken(v))
            return false;
    }
    return true;
}

HttpResponse text(const QString& body, QByteArray contentType = "text/plain; charset=utf-8")
{
    HttpResponse response;
    response.contentType = std::move(contentType);
    response.body = body.toUtf8();
    return response;
}

} // namespace

bool requestGuard(const std::optional<QByteArray>& host, const std::optional<QByteArray>& origin,
                  const std::optional<QByteArray>& key, const HelperSettings& settings)
{
    const QByteArray expected = settings.resolveAuthKey().toUtf8();
    const QByteArray port = QByteArray::number(settings.resolvePort());
    // Browsers add Origin to cross-origin requests, so its mere presence refuses the request,
    // whatever its value.
    if (!host || origin)
        return false;
    // The port must be part of Host: with port 5000, localhost:5000 passes and plain localhost
    // does not.
    if (*host != "127.0.0.1:" + port && *host != "localhost:" + port)
        return false;
    // Without a configured key nobody passes; otherwise an empty header would equal the empty key.
    if (expected.isEmpty() || !key)
        return false;
    return constantTimeEquals(*key, expected);
}

HelperApi::HelperApi(std::shared_ptr<CoreController> controller)
    : m_controller(std::move(controller))
{ }

HttpResponse HelperApi::handle(const HttpRequest& request)
{
    struct Route {
        const char* method;
        const char* name;
        // The pointer is null unless readsBody is set, so only such a route may dereference it.
        std::function<HttpResponse(const StartParams*)> work;
        bool readsBody = false;
    };
    auto& core = *m_controller;
    // Built anew for each call, because the lambdas refer to this request and must not outlive it.
    const Route routes[] = {
        { "GET", "ping", [&](auto) { return text(core.settings().expectedCoreHash()); } },
        { "POST", "start",
          [&](const StartParams* params) { return text(core.startSequence(*params, request.peerUid)); }, true },
        { "POST", "stop",
          [&](auto) {
              std::lock_guard operation(core.operationLock());
              return text(core.killCore());
          } },
        { "POST", "purge",
          [&](auto) {
              {
                  // Taking and releasing the lock only waits for an operation that holds it, such
                  // as a stop; nothing else happens before the reply.
                  std::lock_guard operation(core.operationLock());
              }
              return text(QStringLiteral("ok"));
          } },
        { "GET", "logs", [&](auto) { return text(core.log().text(), "text/plain"); } },
        { "POST", "auth", [&](auto) { return text(QStringLiteral("ok")); } },
        { "GET", "version", [&](auto) { return text(QStringLiteral("6")); } },
    };

    const QByteArray segment = request.firstPathSegment();
    // Once the guard has refused, the answer stays 403; an unknown route, an unprintable header or
    // a bad body leaves it at 400.
    Refusal worst = Refusal::BadRequest;
    for (const auto& route : routes) {
        if (request.method != route.method || segment != route.name)
            continue;
        const auto host = request.header("Host");
        const auto origin = request.header("Origin");
        const auto key = request.header(helper_protocol::kKeyHeader);
        if (!visibleAscii(host) || !visibleAscii(origin) || !visibleAscii(key))
            continue;
        if (!requestGuard(host, origin, key, core.settings())) {
            worst = Refusal::Unauthorized;
            continue;
        }
        if (!route.readsBody)
            return route.work(nullptr);
        // A missing Content-Type is accepted, a wrong one is not.
        const auto contentType = request.header("Content-Type");
        if (request.bodyOmitted || (contentType && !isJsonMediaType(*contentType)))
            continue;
        const auto params = parseStartParams(request.body);
        if (!params)
            continue;
        return route.work(&*params);
    }
    HttpResponse refusal;
    refusal.status = worst == Refusal::Unauthorized ? 403 : 400;
    return refusal;
}

} // namespace kestivo::helper
