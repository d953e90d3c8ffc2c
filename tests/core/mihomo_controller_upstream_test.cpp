// The controller against a peer that answers as the upstream core does: its
// pseudo-providers beside the real ones, routes it lacks answered 404, and
// patch keys outside its schema dropped under a 204.

#include "core/mihomo/mihomo_controller.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The upstream router's own answer to a path it does not serve.
ScriptedReply pageNotFound()
{
    // The body is 18 characters plus the newline, which gives the 19 announced in Content-Length.
    // A change to the text must change that number too.
    return { { "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\n\r\n"
               "404 page not found\n" },
             0,
             true };
}

// An empty method selects every request. Targets come back in the order of the server's record, so
// comparing the list checks order and repeats as well as which routes were asked.
QList<QByteArray> targetsOf(const ScriptedServer& server, const QByteArray& method = {})
{
    QList<QByteArray> targets;
    for (const ReceivedRequest& request : server.requests)
        if (method.isEmpty() || request.method == method)
            targets.append(request.target);
    return targets;
}

// Only the part of the log line that follows the route, so one count covers the absent routes of
// all methods and paths together.
const QString kAbsentLine = QStringLiteral("(404),本次运行不再请求");

} // namespace

TEST(MihomoControllerUpstream, OnlyTheProfilesProvidersAreListedAndHealthChecked)
{
    const Json node = { { "name", "HK 01" }, { "type", "Shadowsocks" } };
    // Three entries have vehicleType "Compatible" and must vanish from the listing. "airport"
    // (HTTP) and "local" (File) must stay; "local" has no proxies, so an empty list is no reason
    // to leave a provider out.
    const Json providers = {
        { "default",
          { { "name", "default" }, { "vehicleType", "Compatible" }, { "proxies", Json::array({ node, node }) } } },
        { "Proxy", { { "name", "Proxy" }, { "vehicleType", "Compatible" }, { "proxies", Json::array({ node }) } } },
        { "Auto", { { "name", "Auto" }, { "vehicleType", "Compatible" }, { "proxies", Json::array({ node }) } } },
        { "airport", { { "name", "airport" }, { "vehicleType", "HTTP" }, { "proxies", Json::array({ node }) } } },
        { "local", { { "name", "local" }, { "vehicleType", "File" }, { "proxies", Json::array() } } },
    };
    ScriptedServer server([&](const ReceivedRequest& r) {
        if (r.target == "/providers/proxies")
            return ScriptedReply::json(200, { { "providers", providers } });
        // Health check requests end here and get a 204, so they count as successful.
        return ScriptedReply::status(204);
    });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());

    const Json listed = await(controller.getProviders());
    QStringList names;
    for (const auto& [name, provider] : listed.items())
        names.append(QString::fromStdString(name));
    // Sorted so that the check does not rest on the order in which the JSON object yields its
    // keys.
    names.sort();
    EXPECT_EQ(names, (QStringList { "airport", "local" }));
    EXPECT_EQ(listed["airport"]["proxies"].size(), 1u);

    // Drops the request made by getProviders(), so that only those of the health check round are
    // looked at below.
    server.requests.clear();
    EXPECT_EQ(await(controller.refreshProviderHealthChecks()), 2);
    QList<QByteArray> checked = targetsOf(server);
    // The round may fetch the provider list for itself. That request is taken out and the rest
    // sorted, so the test fixes which providers are checked but not the order of the checks.
    checked.removeAll("/providers/proxies");
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked,
              (QList<QByteArray> { "/providers/proxies/airport/healthcheck", "/providers/proxies/local/healthcheck" }));
}

TEST(MihomoControllerUpstream, ARouteTheCoreLacksIsAskedOnceARunAndIsNoFailure)
{
    // The server's handler holds this by reference: setting it to 503 further down changes the
    // replies of the server already running.
    int flushStatus = 404;
    ScriptedServer server([&](const ReceivedRequest& r) {
        if (r.target == "/cache/dns/flush")
            return flushStatus == 404 ? pageNotFound() : ScriptedReply::status(flushStatus);
        if (r.target.startsWith("/group/") || r.target == "/zuvi/diag")
            return pageNotFound();
        return ScriptedReply::status(204);
    });
    ASSERT_TRUE(server.listenTcp());
    LogCapture log;
    {
        // What is known about absent routes lives as long as this controller. The block ends it
        // before the second one is made on the same port.
        MihomoController controller("127.0.0.1", server.port());
        // A 404 counts as success here, both when the server gives it and on the second call,
        // which sends nothing.
        EXPECT_TRUE(await(controller.flushDnsCache()));
        EXPECT_TRUE(await(controller.flushDnsCache()));
        // The second pass must give the same nullopt as the first without reaching the server.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(await(controller.sendIfOffered("GET", "/group/Smart/weights")), std::nullopt);
            EXPECT_EQ(await(controller.sendIfOffered("GET", "/zuvi/diag")), std::nullopt);
        }
        // Six calls were made, two flushes and four sendIfOffered(), but each of the three routes
        // was requested once.
        EXPECT_EQ(targetsOf(server), (QList<QByteArray> { "/cache/dns/flush", "/group/Smart/weights", "/zuvi/diag" }));
        EXPECT_EQ(log.count(kAbsentLine), 3);
        EXPECT_EQ(log.count(QStringLiteral("POST /cache/dns/flush")), 1);
    }

    // The next core may have the route: its controller asks again. Any
    // other error is still a failure, and asked again each time.
    server.requests.clear();
    // With 503 in place of 404 the same route exists but fails, so nothing may be remembered about
    // it: two calls make two requests.
    flushStatus = 503;
    MihomoController next("127.0.0.1", server.port());
    EXPECT_FALSE(await(next.flushDnsCache()));
    EXPECT_FALSE(await(next.flushDnsCache()));
    EXPECT_EQ(targetsOf(server).size(), 2);
    // The same 503 shows in two ways: flushDnsCache() turns it into false, while sendIfOffered()
    // throws. Its nullopt is kept for a route that is absent.
    EXPECT_THROW(await(next.sendIfOffered("POST", "/cache/dns/flush")), HttpClientError);
    // Still the three lines of the first controller, as a 503 does not mark a route absent.
    EXPECT_EQ(log.count(kAbsentLine), 3);
}

TEST(MihomoControllerUpstream, APatchIsReadBackForTheKeysACoreMayDrop)
{
    // Decoded into a fixed schema: find-process-mode, keep-alive-interval and
    // unified-delay are dropped, the rest is applied, 204 either way.
    Json configs = {
        { "mode", "rule" }, { "find-process-mode", "strict" }, { "keep-alive-interval", 30 }, { "unified-delay", false }
    };
    // Turns GET /configs into a 503 while PATCH goes on working, so that a failing read-back can
    // be tried apart from a failing patch.
    bool readable = true;
    ScriptedServer server([&](const ReceivedRequest& r) {
        if (r.target != "/configs")
            return ScriptedReply::status(404);
        if (r.method == "GET")
            return readable ? ScriptedReply::json(200, configs) : ScriptedReply::status(503);
        const Json body = Json::parse(r.body.toStdString());
        // Checked before "mode" is stored, so a refused body leaves configs as it was.
        if (body.contains("mixed-port") && !body["mixed-port"].is_number_integer())
            return ScriptedReply::json(400, { { "message", "Body invalid" } });
        // Of all the keys patched, only "mode" is ever stored. The others keep their first values,
        // which the read-back then shows.
        if (body.contains("mode"))
            configs["mode"] = body["mode"];
        return ScriptedReply::status(204);
    });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());

    // Nothing droppable: no read-back.
    EXPECT_EQ(await(controller.patchConfigs({ { "mode", "global" } })), QStringList());
    EXPECT_EQ(targetsOf(server), (QList<QByteArray> { "/configs" }));
    EXPECT_EQ(targetsOf(server, "GET").size(), 0);

    // "kept" lists the keys patchConfigs() must return, those whose value read back differs from
    // the one sent. In "mixed", find-process-mode is sent as "strict" and held as "strict", so it
    // is left out; keep-alive-interval is sent as 15 and held as 30, so it is returned. "already
    // held" asks for a comparison that ignores letter case and treats 30.0 as 30.
    const struct {
        const char* name;
        Json patch;
        QStringList kept;
    } cases[] = {
        { "dropped",
          { { "mode", "direct" }, { "find-process-mode", "off" }, { "unified-delay", true } },
          { "find-process-mode", "unified-delay" } },
        // What the core already holds reads back the same, in its own case.
        { "already held", { { "find-process-mode", "Strict" }, { "keep-alive-interval", 30.0 } }, {} },
        { "mixed", { { "find-process-mode", "strict" }, { "keep-alive-interval", 15 } }, { "keep-alive-interval" } },
    };
    for (const auto& c : cases) {
        server.requests.clear();
        EXPECT_EQ(await(controller.patchConfigs(c.patch)), c.kept) << c.name;
        // One patch and one read-back for each case, however many droppable keys the patch has.
        EXPECT_EQ(targetsOf(server, "PATCH").size(), 1) << c.name;
        EXPECT_EQ(targetsOf(server, "GET").size(), 1) << c.name;
    }
    // Comes from the "dropped" case: the mode was applied although two other keys of the same
    // patch were not.
    EXPECT_EQ(configs["mode"], "direct");

    // A read-back that fails cannot show the keys taken.
    readable = false;
    // The core does hold "strict", but the GET answers 503, so the key is still reported.
    EXPECT_EQ(await(controller.patchConfigs({ { "find-process-mode", "strict" } })),
              QStringList { "find-process-mode" });
    readable = true;

    // A refused body applied nothing: the error reaches the caller, no
    // read-back follows.
    server.requests.clear();
    // The patch has a droppable key beside the bad port, so a read-back would be due had the PATCH
    // succeeded. ADD_FAILURE catches a call that returns without throwing.
    try {
        await(controller.patchConfigs({ { "mixed-port", "7890x" }, { "find-process-mode", "off" } }));
        ADD_FAILURE() << "a refused patch answered";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.statusCode(), 400);
        EXPECT_TRUE(e.details().responseBody.contains("Body invalid"));
    }
    EXPECT_EQ(targetsOf(server, "GET").size(), 0);
}
