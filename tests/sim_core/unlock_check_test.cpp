// The unlock check's client and probes through the stand-in core's mixed
// port against nginx on loopback, over TLS with a test authority this test
// program trusts. The core's connections leave from 127.0.0.2 and nginx
// logs every client's address, so a request that went around the core
// would show.

#include "core_process_fixture.h"
#include "diagnostics/io_unlock_http.h"
#include "diagnostics/unlock_chain_probes.h"
#include "support/async_test.h"
#include "support/child_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestivo::test {
namespace {

using ProbeFn = QCoro::Task<UnlockResult> (*)(UnlockHttpRef, UnlockOrigins);

// One scripted service: the nginx locations that play it, the probe run against them and the
// result it must reach. The name is also the key by which the last test finds a case's port again.
struct ProbeCase {
    const char* name;
    ProbeFn probe;
    // Pasted as it stands into a server block whose root is an empty directory. A path such as
    // /title/70143836 that has no location is looked up there and answers 404.
    const char* locations;
    UnlockResult want;
    // Stays 0 until SetUpTestSuite has picked the port for the case's own server.
    quint16 port = 0;
};

// Builds an expected result. An empty {} in the region's place means no region and lets a case go
// on to a reason, as in verdict(S::netflix, St::unavailable, {}, Re::ipBanned).
UnlockResult verdict(UnlockService s, UnlockStatus st, std::optional<QString> region = std::nullopt,
                     std::optional<UnlockReason> reason = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    return UnlockResult { s, st, std::move(region), reason, std::move(detail) };
}

using S = UnlockService;
using St = UnlockStatus;
using Re = UnlockReason;

// Handed out by non-const reference because SetUpTestSuite writes the ports into the table and
// ProbesReachTheirVerdicts reads them back. With a copy the ports would be lost.
std::vector<ProbeCase>& probeCases()
{
    // Some neighbours differ by one answer. Two missing Netflix titles (404, 404) give partial,
    // 200 with 403 gives unavailable, and 500 with 502 gives failed with the detail "500_502". The
    // second Bahamut case hands out its animeSn just when the cookie from the first answer, a
    // Windows user agent and the device id "d 1" encoded as d%201 all arrive; a miss in one of
    // them yields '{}', which the case before it maps to unavailable.
    static std::vector<ProbeCase> cases {
        { "netflix-403", checkNetflix, "location = /netflix/speedtest/v2 { return 403; }",
          verdict(S::netflix, St::unavailable, {}, Re::ipBanned) },
        { "netflix-jp", checkNetflix,
          R"(location = /netflix/speedtest/v2 { return 200 '{"targets":[{"location":{"country":"jp"}}]}'; })",
          verdict(S::netflix, St::available, "JP") },
        { "netflix-404-404", checkNetflix, "location = /netflix/speedtest/v2 { return 200 '{}'; }",
          verdict(S::netflix, St::partial, {}, Re::originalsOnly) },
        { "netflix-200-403", checkNetflix,
          "location = /title/81280792 { return 200 ok; } location = /title/70143836 { return 403; }",
          verdict(S::netflix, St::unavailable) },
        { "netflix-500-502", checkNetflix,
          "location = /title/81280792 { return 500; } location = /title/70143836 { return 502; }",
          verdict(S::netflix, St::failed, {}, Re::httpStatus, "500_502") },
        { "netflix-no-location", checkNetflix,
          "location = /title/70143836 { return 200 ok; } location = /title/80018499 { return 200 ok; }",
          verdict(S::netflix, St::available, "US") },
        { "netflix-jp-location", checkNetflix,
          "location = /title/70143836 { return 200 ok; } "
          "location = /title/80018499 { return 301 /jp-en/title/80018499; }",
          verdict(S::netflix, St::available, "JP") },
        { "disney-403", checkDisneyPlus, "location = /devices { return 403; }",
          verdict(S::disneyPlus, St::unavailable, {}, Re::ipBanned) },
        { "disney-forbidden-location", checkDisneyPlus,
          R"(location = /devices { return 200 '{"assertion":"a1"}'; }
             location = /token { return 400 '{"error":"forbidden-location"}'; })",
          verdict(S::disneyPlus, St::unavailable, {}, Re::ipBanned) },
        { "disney-jp-preview", checkDisneyPlus,
          R"(location = /devices { return 200 '{"assertion":"a1"}'; }
             location = /token { return 200 '{"refresh_token":"r1"}'; }
             location = / { return 302 /en/preview; }
             location = /en/preview { return 200 ok; }
             location = /graph/v1/device/graphql { return 200 '{"extensions":{"sdk":{"session":{"location":{"countryCode":"JP"},"inSupportedLocation":false}}}}'; })",
          verdict(S::disneyPlus, St::available, "JP") },
        { "disney-tw-partial", checkDisneyPlus,
          R"(location = /devices { return 200 '{"assertion":"a1"}'; }
             location = /token {
                 if ($content_type != "application/x-www-form-urlencoded") { return 418; }
                 return 200 '{"refresh_token":"r1"}';
             }
             location = / { return 200 ok; }
             location = /graph/v1/device/graphql {
                 if ($http_authorization != "Bearer Dtok.en") { return 401; }
                 return 200 '{"data":{"countryCode":"TW","inSupportedLocation":false}}';
             })",
          verdict(S::disneyPlus, St::partial, "TW", Re::comingSoon) },
        { "bahamut-no-animesn", checkBahamut,
          R"(location = /ajax/getdeviceid.php { return 200 '{"deviceid":"d1"}'; }
             location = /ajax/token.php { return 200 '{}'; })",
          verdict(S::bahamutAnime, St::unavailable) },
        { "bahamut-cookie-and-region", checkBahamut,
          R"(location = /ajax/getdeviceid.php { add_header Set-Cookie "ckBH=1; Path=/"; return 200 '{"deviceid":"d 1"}'; }
             location = /ajax/token.php {
                 if ($http_cookie != "ckBH=1") { return 200 '{}'; }
                 if ($http_user_agent !~ "Windows NT") { return 200 '{}'; }
                 if ($arg_device != "d%201") { return 200 '{}'; }
                 return 200 '{"animeSn":1}';
             }
             location = / { return 200 '<div data-geo="tw">'; })",
          verdict(S::bahamutAnime, St::available, "TW") },
        { "spotify-locale-path", checkSpotify,
          R"(location = /api/content/v1/country-selector { return 302 /hk-en/select; }
             location = /hk-en/select { return 200 '{"countryCode":"US"}'; })",
          verdict(S::spotify, St::available, "HK") },
        { "tiktok-one-request", checkTiktok,
          R"(location = /cdn-cgi/trace { return 200 '{"region":"SG"}'; } location = / { return 403; })",
          verdict(S::tiktok, St::available, "SG") },
        { "gemini", checkGemini, R"(location = / { return 200 'x,2,1,200,"USA",y'; })",
          verdict(S::gemini, St::available, "USA") },
        { "claude", checkClaude, "location = /cdn-cgi/trace { return 200 'loc=hk'; }",
          verdict(S::claude, St::unavailable, "HK", Re::regionUnsupported) },
        { "chatgpt", checkChatgpt,
          R"(location = /cdn-cgi/trace { return 200 'loc=JP'; }
             location = /compliance/cookie_requirements { return 200 '{"cookie_consent":true}'; })",
          verdict(S::chatgpt, St::available, "JP") },
        { "bilibili", checkBilibiliHkMcTw, R"(location = /pgc/player/web/playurl { return 200 '{"code":-10403}'; })",
          verdict(S::bilibiliHkMcTw, St::unavailable, {}, Re::regionUnsupported) },
    };
    return cases;
}

// nginx and the core are started once and shared by the suite's tests, while each test gets a
// client of its own. The access log therefore grows from test to test, but what a client holds
// does not carry over.
class UnlockThroughCore : public ::testing::Test {
protected:
    // The steps build on each other: certificates and ports first, then the configuration that
    // names them, then nginx, then the core. An early return leaves the pointers null, which SetUp
    // turns into a skip.
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("nginx", { "/usr/sbin", "/usr/bin" }).isEmpty()
            || QStandardPaths::findExecutable("openssl").isEmpty())
            return;
        // Has to exist before the first call of path(), which goes through this pointer.
        dir = new QTemporaryDir();
        QDir().mkpath(path("www"));
        QDir().mkpath(path("logs"));
        QDir().mkpath(path("empty"));
        // 5 * 1024 * 1024 = 5242880 bytes. The file must be longer than kBodyCap plus two read
        // chunks, or the size test's upper bound would also hold for a client that reads
        // everything.
        writeFile("www/big.bin", QByteArray(5 * 1024 * 1024, 'x'));
        // The literal is split because b is a hex digit: written in one piece, "\xffb" would be a
        // single escape. The byte 0xFF cannot occur in valid UTF-8.
        writeFile("www/bad.txt",
                  QByteArray("a\xff"
                             "b"));
        // -nodes leaves the key without a passphrase, so no later step stops to ask for one.
        openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"),
                  "-days", "2", "-subj", "/CN=Unlock Test CA" });
        // TLS checks an IP address against the certificate's alternative names, so both hosts of
        // the redirect tests are listed. The names go in through a file at signing time.
        writeFile("san.ext", "subjectAltName=IP:127.0.0.3,IP:127.0.0.4\n");
        openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("server.key"), "-out", path("server.csr"),
                  "-subj", "/CN=127.0.0.3" });
        openssl({ "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                  "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("san.ext") });
        // The authority is added to the default configuration's list, not put in place of it, and
        // set back for the whole test program before SetUp creates the first client.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(path("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(tls);

        hopsPort = freePort();
        // A plain HTTP listener that would answer /to-http's target with 200 "plain", so a client
        // that followed the step down from TLS would be noticed.
        plainPort = freePort();
        QString servers = QStringLiteral(R"(
    server {
        listen 127.0.0.3:%1 ssl;
        listen 127.0.0.4:%1 ssl;
        root %3/www;
        location = /final { return 200 "final $request_method"; }
        location = /rel { return 302 /final; }
        location = /to-http { return 302 http://127.0.0.3:%2/final; }
        location = /to-ftp { return 302 ftp://127.0.0.3/x; }
        location = /post307 { return 307 /echo; }
        location = /post303 { return 303 /echo; }
        location = /echo { return 200 "$request_method len=$content_length type=$content_type"; }
        location = /m1 { return 301 /m2; }
        location = /m2 { return 307 /echo; }
        location = /headers { return 200 "auth=$http_authorization cookie=$http_cookie"; }
        location = /go-b { return 302 https://127.0.0.4:%1/headers; }
        location = /go-b-back { return 302 https://127.0.0.4:%1/back; }
        location = /back { return 302 https://127.0.0.3:%1/headers; }
        location = /twice { add_header X-Twice 1; add_header X-Twice 2; return 200 ok; }
        location = /cookies {
            add_header Set-Cookie "sid=1; Path=/";
            add_header Set-Cookie "sid=2";
            add_header Set-Cookie "tld=x; Domain=3";
            return 302 /headers;
        }
        %4
    }
    server { listen 127.0.0.3:%2; location = /final { return 200 plain; } }
)")
                              .arg(hopsPort)
                              .arg(plainPort)
                              .arg(dir->path(), redirectChain());
        // A server per case keeps equal paths apart, since several cases define "/" or /token
        // differently, and lets the access log tell the cases apart by port.
        for (auto& c : probeCases()) {
            c.port = freePort();
            // Directory and locations are filled in by one arg call. Text inserted by a call is
            // not searched again within it, so the %20 in Bahamut's d%201 is not taken for a
            // placeholder.
            servers += QStringLiteral("    server { listen 127.0.0.3:%1 ssl; root %2/empty; %3 }\n")
                           .arg(c.port)
                           .arg(dir->path(), QString::fromUtf8(c.locations));
        }
        // The server blocks again go in together with the other values, for the same d%201. The
        // temporary paths lie in the test's directory, so nginx needs no write access elsewhere.
        // Started as root, nginx would move its workers to an unprivileged account that cannot
        // enter the owner-only temporary directory, hence "user root;" for uid 0. The tests rely
        // on the log format's order: address first, then the port between spaces.
        const QString config = QStringLiteral(R"(%1
pid %2/nginx.pid;
error_log %2/logs/error.log;
events { worker_connections 256; }
http {
    log_format peer '$remote_addr $server_port $request_method $request_uri';
    access_log %2/logs/access.log peer;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    default_type text/plain;
    ssl_certificate %2/server.pem;
    ssl_certificate_key %2/server.key;
%3
}
)")
                                   .arg(::geteuid() == 0 ? "user root;" : "", dir->path(), servers);
        writeFile("nginx.conf", config.toUtf8());
        nginx = new QProcess();
        endWithTestProgram(*nginx);
        // In the foreground nginx stays the process that QProcess watches. As a daemon the started
        // process would exit, SetUp would find it not running and terminate() would miss the real
        // server.
        nginx->start("nginx", { "-p", dir->path(), "-c", path("nginx.conf"), "-g", "daemon off;" });
        nginx->waitForStarted();
        // waitForStarted tells just that the process runs, not that it listens. The probe connects
        // without sending a request, so it adds no line from another address to the access log.
        waitUntil([] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.3", hopsPort);
            return probe.waitForConnected(100);
        });

        core = new CoreProcess();
        core->writeBehaviours(CoreJson { { "egressAddress", "127.0.0.2" } });
        CoreJson document = core->baseDocument();
        // The client is built from a port number alone and has no credentials to offer to the
        // proxy.
        document["authentication"] = CoreJson::array();
        // One rule that sends every destination straight out of the core, so the connections reach
        // nginx on loopback and not a node of the base document.
        document["rules"] = CoreJson::array({ "MATCH,DIRECT" });
        // Kept, not asserted, so that SetUp can report the failure together with the core's own
        // messages.
        coreUp = core->start(document);
    }

    // nginx is stopped before its directory goes, as it still writes its logs there. The pointers
    // are reset so that a repeated run of the suite starts from the same state as the first.
    static void TearDownTestSuite()
    {
        delete core;
        if (nginx) {
            nginx->terminate();
            nginx->waitForFinished(5000);
        }
        delete nginx;
        delete dir;
        core = nullptr;
        nginx = nullptr;
        dir = nullptr;
    }

    void SetUp() override
    {
        // Covers missing tools, where nginx is still null, as well as an nginx that failed to
        // start or has ended since. It must come before the next check, whose failure message
        // reads core, null after an early return.
        if (!nginx || nginx->state() != QProcess::Running)
            GTEST_SKIP() << "nginx or openssl is not available";
        ASSERT_TRUE(coreUp) << core->errors().toStdString();
        http = std::make_shared<IoUnlockHttp>(core->mixedPort());
    }

    static QString path(const QString& name) { return dir->filePath(name); }
    // The file is closed when the function returns, so the bytes are on hand for the openssl or
    // nginx process started next.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // Waits for the command to end, because each call reads files that the one before it wrote.
    static void openssl(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), args);
        process.waitForFinished(30000);
    }
    /// /r1 -> /r2 -> … -> /r12, which answers 200.
    static QString redirectChain()
    {
        QString out;
        // i = 1 writes /r1 to /r2 and i = 11 writes /r11 to /r12: eleven redirects, one more than
        // the client follows.
        for (int i = 1; i <= 11; ++i)
            out += QStringLiteral("location = /r%1 { return 302 /r%2; } ").arg(i).arg(i + 1);
        return out + QStringLiteral("location = /r12 { return 200 end; }");
    }
    static QString hops(const QString& rest, const QString& host = QStringLiteral("127.0.0.3"))
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(hopsPort).arg(rest);
    }
    /// The access log's lines so far.
    static QStringList accessLog()
    {
        // Reads the whole file afresh, including the lines of earlier tests, so callers compare
        // counts or filter by port.
        QFile file(path("logs/access.log"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QProcess* nginx = nullptr;
    static inline CoreProcess* core = nullptr;
    static inline bool coreUp = false;
    static inline quint16 hopsPort = 0;
    static inline quint16 plainPort = 0;
    std::shared_ptr<IoUnlockHttp> http;
};

TEST_F(UnlockThroughCore, RedirectsAreWalkedHopByHop)
{
    const auto relative = await(http->get(hops("/rel")));
    EXPECT_EQ(relative.statusCode, 200);
    EXPECT_EQ(relative.body, "final GET");
    EXPECT_EQ(relative.finalUri, QUrl(hops("/final")));

    // Followed, /to-http would end in 200 "plain". The expected 302 with the redirect's own
    // address shows that the client stopped and gave the answer back.
    for (const char* refused : { "/to-http", "/to-ftp" }) {
        const auto answer = await(http->get(hops(refused)));
        EXPECT_EQ(answer.statusCode, 302) << refused;
        EXPECT_EQ(answer.finalUri, QUrl(hops(refused)));
        EXPECT_TRUE(answer.headers.contains("location"));
    }

    // A 307 would require the POST to be repeated with its body, so it is handed back; a 303 turns
    // the request into a GET and is followed.
    const auto post307 = await(http->post(hops("/post307"), "a=1", "application/x-www-form-urlencoded"));
    EXPECT_EQ(post307.statusCode, 307);
    const auto post303 = await(http->post(hops("/post303"), "a=1", "application/x-www-form-urlencoded"));
    EXPECT_EQ(post303.statusCode, 200);
    EXPECT_EQ(post303.body, "GET len= type=") << "the body and its type stay behind";
    EXPECT_EQ(post303.finalUri, QUrl(hops("/echo")));

    // The path is 301 to /m2, then 307 to /echo. A GET does follow a 307, so the refusal above
    // hangs on the method and not on the status alone.
    const auto mixed = await(http->get(hops("/m1")));
    EXPECT_EQ(mixed.statusCode, 200);
    EXPECT_EQ(mixed.body, "GET len= type=");

    // Starting at /r1, the tenth hop arrives at /r11, whose own 302 is returned. One hop more
    // would have reached /r12 and its 200.
    const auto chain = await(http->get(hops("/r1")));
    EXPECT_EQ(chain.statusCode, 302) << "ten hops are followed, the eleventh answer comes back";
    EXPECT_EQ(chain.finalUri, QUrl(hops("/r11")));

    const auto unfollowed = await(http->get(hops("/rel"), {}, false));
    EXPECT_EQ(unfollowed.statusCode, 302);
}

TEST_F(UnlockThroughCore, CredentialsAndCookiesFollowTheirHosts)
{
    // The checks with these headers come before /cookies is fetched, because from then on the
    // client's own cookies take the place of given=1.
    const UnlockHeaders given { { "authorization", "Bearer secret" }, { "cookie", "given=1" } };
    EXPECT_EQ(await(http->get(hops("/headers"), given)).body, "auth=Bearer secret cookie=given=1");
    EXPECT_EQ(await(http->get(hops("/go-b"), given)).body, "auth= cookie=");
    EXPECT_EQ(await(http->get(hops("/go-b-back"), given)).body, "auth=Bearer secret cookie=given=1");

    // Not followed, the redirect's cookies are kept all the same; the later
    // value of a name wins, a cookie for a top-level domain is dropped.
    EXPECT_EQ(await(http->get(hops("/cookies"), {}, false)).statusCode, 302);
    EXPECT_EQ(await(http->get(hops("/headers"))).body, "auth= cookie=sid=2");
    EXPECT_EQ(await(http->get(hops("/headers", "127.0.0.4"))).body, "auth= cookie=") << "another host";
    // The jar's cookies replace a caller's own cookie header.
    EXPECT_EQ(await(http->get(hops("/headers"), given)).body, "auth=Bearer secret cookie=sid=2");
}

TEST_F(UnlockThroughCore, BodiesAndHeadersComeBackBoundedAndDecoded)
{
    const auto twice = await(http->get(hops("/twice")));
    // Qt's network layer joins a repeated header with ", " before any
    // caller sees the pairs; both values come back in order.
    EXPECT_EQ(twice.headers.value("x-twice"), "1, 2");

    const auto big = await(http->get(hops("/big.bin")));
    EXPECT_EQ(big.statusCode, 200);
    // The cap ends the reading but does not trim what was read, so the body is a little longer
    // than it. The file is plain ASCII, so characters and bytes count the same.
    EXPECT_GT(big.body.size(), IoUnlockHttp::kBodyCap);
    EXPECT_LT(big.body.size(), IoUnlockHttp::kBodyCap + 2 * IoUnlockHttp::kReadChunk)
        << "reading stopped just past the cap";

    EXPECT_EQ(await(http->get(hops("/bad.txt"))).body, QStringLiteral("a\uFFFDb"));
}

TEST_F(UnlockThroughCore, EveryRequestGoesThroughTheCoreOrNowhere)
{
    // Puts at least one line into the log, so the test also holds when it runs alone.
    await(http->get(hops("/final")));
    const QStringList seen = accessLog();
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& line : seen)
        EXPECT_TRUE(line.startsWith("127.0.0.2 ")) << "went around the core: " << line.toStdString();

    // With no core on the port, every request fails and none leaves directly.
    auto stopped = std::make_shared<IoUnlockHttp>(freePort());
    // Counted before the three failing requests. An unchanged count afterwards shows that none of
    // them fell back to a direct connection, whether TLS, plain HTTP or POST.
    const qsizetype before = accessLog().size();
    EXPECT_THROW(await(stopped->get(hops("/final"))), std::exception);
    EXPECT_THROW(await(stopped->get(QStringLiteral("http://127.0.0.3:%1/final").arg(plainPort))), std::exception);
    EXPECT_THROW(await(stopped->post(hops("/echo"), "x", "text/plain")), std::exception);
    EXPECT_EQ(accessLog().size(), before);

    // A proxy that takes the connection and never answers is given up on
    // after the connection time-out.
    QTcpServer silent;
    // The system completes connections to a listening socket by itself, so the client gets
    // through, while nothing in the test reads or answers.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto hanging = std::make_shared<IoUnlockHttp>(silent.serverPort());
    hanging->setConnectTimeout(std::chrono::milliseconds(300));
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(await(hanging->get(hops("/final"))), std::exception);
    // Far above the 300 ms time-out, so a slow machine does not fail the test, yet low enough to
    // tell a time-out from a hang.
    EXPECT_LT(waited.elapsed(), 5000);

    // A closed client asks nothing more.
    http->close();
    // The core is still running at this point, so the exception comes from the closed client and
    // not from a lost proxy.
    EXPECT_THROW(await(http->get(hops("/final"))), std::exception);
}

TEST_F(UnlockThroughCore, ProbesReachTheirVerdicts)
{
    for (const auto& c : probeCases()) {
        UnlockOrigins origins;
        const QString origin = QStringLiteral("https://127.0.0.3:%1").arg(c.port);
        // Points each endpoint at the case's server. The loop counts on bilibiliApi being the last
        // enumerator and on values without gaps from 0; one added after it would not be redirected
        // here.
        for (int e = 0; e <= int(UnlockEndpoint::bilibiliApi); ++e)
            origins.setOrigin(UnlockEndpoint(e), origin);
        origins.netflixToken = QStringLiteral("N3tflixT0ken");
        // Must equal the token in the "disney-tw-partial" locations, which answer 401 to any
        // authorization other than "Bearer Dtok.en".
        origins.disneyToken = QStringLiteral("Dtok.en");
        auto client = std::make_shared<IoUnlockHttp>(core->mixedPort());
        const UnlockResult got = await(c.probe(client, origins));
        EXPECT_EQ(got, c.want) << c.name << ": " << got.toString().toStdString();
    }
    // The speed test's 403 ends Netflix there; TikTok's trace with a region
    // is its only question.
    const QStringList seen = accessLog();
    // Turns a case's name into its port and counts the log lines with that port between spaces,
    // which keeps it from matching inside a longer number. The name must be in the table, as the
    // search result is used unchecked.
    auto requestsTo = [&seen](const char* name) {
        const auto& cases = probeCases();
        const auto it = std::find_if(cases.begin(), cases.end(),
                                     [name](const ProbeCase& c) { return qstrcmp(c.name, name) == 0; });
        return seen.filter(QStringLiteral(" %1 ").arg(it->port)).size();
    };
    EXPECT_EQ(requestsTo("netflix-403"), 1);
    // The case also has a location for "/", so a second question would be answered and logged, and
    // the count would be 2.
    EXPECT_EQ(requestsTo("tiktok-one-request"), 1);
}

} // namespace
} // namespace kestivo::test
