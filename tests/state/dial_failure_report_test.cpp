#include "desktop/dial_failure_watch.h"
#include "desktop/network_environment_hooks.h"
#include "state/holders/app_state_notifier.h"
#include "state/managers/clash_manager.h"
#include "state_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/manager_services.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include "common/log/crash_reporter.h"
#include "core/mihomo/mihomo_streams.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace kestivo;

namespace {

struct Report {
    QString type, detail, groupBy;
    CrashTags tags;
};

class DialFailureReport : public test::StateFixture { };

TEST_F(DialFailureReport, ABurstInTheCoreLogIsLoggedReportedOnceAndBlamesTheNodes)
{
    test::ManualScheduler clock;
    DialFailureWatch watch(clock);
    QList<Report> reports;
    QStringList failing;
    ClashManager::Services services = test::inertClashServices();
    services.writeLogLine = [](const QString&) {};
    services.feedDialFailure = dialFailureFeed(watch);
    services.onNodesFailing = [&](const QString& reason) { failing.append(reason); };
    services.reportIssue
        = [&](const QString& type, const QString& detail, const QString& groupBy, const CrashTags& tags) {
              reports.append({ type, detail, groupBy, tags });
          };
    MihomoMessage& bus = clashMessage();
    ClashManager manager(*holders, *global, services, bus);
    test::LogCapture log;

    auto post = [&bus](const QString& payload) {
        bus.post(
            { { "type", "log" }, { "data", { { "LogLevel", "warning" }, { "Payload", payload.toStdString() } } } });
    };
    post(QStringLiteral("[UDP] dial DNS (match Match/) a --> b error: no route to host"));
    for (int i = 0; i < 40; ++i)
        post(QStringLiteral("[TCP] dial Proxy (match Match/) a --> b error: i/o timeout"));
    ASSERT_TRUE(test::waitUntil([&] { return holders->get(logsProvider).state()->size() == 41; }));

    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].type, QStringLiteral("core_dial_failures"));
    EXPECT_EQ(reports[0].detail, QStringLiteral("udp/proxy/no_route_to_host×1 tcp/proxy/io_timeout×29"));
    EXPECT_EQ(reports[0].groupBy, QStringLiteral("tcp/proxy/io_timeout"));
    EXPECT_EQ(reports[0].tags.size(), 4);
    EXPECT_EQ(failing, QStringList { QStringLiteral("成片连接失败") });
    EXPECT_EQ(log.count(QStringLiteral("[dial] 窗口内拨号失败成片出现: tcp/proxy/io_timeout ×29(共 30 次),已上报")), 1);
}

} // namespace

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An ingest of issue reports on loopback: counts the events by type.
struct Ingest {
    QHttpServer server;
    quint16 port = 0;
    QStringList bodies;
    Ingest()
    {
        server.route("/api/<arg>/envelope/", QHttpServerRequest::Method::Post,
                     [this](const QString&, const QHttpServerRequest& request) {
                         bodies.append(QString::fromUtf8(request.body()));
                         return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
                     });
        port = server.listen(QHostAddress::LocalHost);
    }
    qsizetype count(const QString& text) const
    {
        return std::count_if(bodies.cbegin(), bodies.cend(), [&text](const QString& b) { return b.contains(text); });
    }
};

TEST_F(DialFailureReport, RequestsToAClosedPortThroughTheCoreBecomeOneReport)
{
    QTemporaryDir home;
    const quint16 closedPort = freeLoopbackPort();
    const quint16 controllerPort = freeLoopbackPort();
    const quint16 mixedPort = freeLoopbackPort();
    const Json config = {
        { "mixed-port", mixedPort },
        { "external-controller", QStringLiteral("127.0.0.1:%1").arg(controllerPort).toStdString() },
        { "secret", "" },
        { "log-level", "info" },
        { "proxies", Json::parse(R"([{"name": "HK 01", "type": "socks5", "server": "127.0.0.1", "port": 1}])") },
        { "proxy-groups", Json::parse(R"([{"name": "Proxy", "type": "select", "proxies": ["HK 01"]}])") },
        { "rules", Json::array({ "MATCH,Proxy" }) },
    };
    QFile file(home.filePath(QStringLiteral("config.yaml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    QProcess core;
    test::endWithTestProgram(core);
    core.setStandardOutputFile(QProcess::nullDevice());
    core.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), { "-d", home.path(), "-f", file.fileName() });
    ASSERT_TRUE(core.waitForStarted());
    auto stop = qScopeGuard([&core] {
        core.terminate();
        core.waitForFinished(10000);
    });

    Ingest ingest;
    CrashReporterOptions options;
    options.dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(ingest.port);
    options.random = [] { return 0.0; };
    options.installationIds = InstallationIdStore { [] { return std::optional<QString>(QStringLiteral("id")); },
                                                    [](const QString&) { return true; } };
    CrashReporter reporter(options);
    test::await(reporter.init());

    DialFailureWatch watch;
    ClashManager::Services services = test::inertClashServices();
    services.writeLogLine = [](const QString&) {};
    services.feedDialFailure = dialFailureFeed(watch);
    services.reportIssue = [&reporter](const QString& type, const QString& detail, const QString& groupBy,
                                       const CrashTags& tags) { reporter.reportIssue(type, detail, groupBy, tags); };
    ClashManager manager(*holders, *global, services, clashMessage());
    test::LogCapture log;

    // The core's log stream feeds the message bus, as while connected.
    MihomoStreams streams(std::nullopt, controllerPort, QString(), std::chrono::milliseconds(100));
    auto logs = streams.logs();
    bool streaming = false;
    logs->listen([&streaming](const LogSample& sample) {
        streaming = true;
        clashMessage().post(
            Json { { "type", "log" }, { "data", { { "LogLevel", sample.type }, { "Payload", sample.payload } } } });
    });

    int refused = 0;
    auto connectThroughCore = [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, mixedPort);
        if (!socket.waitForConnected(10000))
            return;
        socket.write(
            QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n").arg(closedPort).toLatin1());
        QByteArray answer;
        while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        refused += answer.startsWith("HTTP/1.1 502") ? 1 : 0;
    };
    // The first request waits for the stream to carry lines.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            connectThroughCore();
            return streaming;
        },
        std::chrono::seconds(30)));
    // Thirty more: the watch sees between 30 and 30 + the probes' lines.
    const int before = refused;
    for (int i = 0; i < 30; ++i)
        connectThroughCore();
    ASSERT_EQ(refused, before + 30);

    ASSERT_TRUE(test::waitUntil([&] { return ingest.count(QStringLiteral("core_dial_failures")) == 1; },
                                std::chrono::seconds(30)));
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(ingest.count(QStringLiteral("core_dial_failures")), 1);
    EXPECT_EQ(
        log.count(QStringLiteral("[dial] 窗口内拨号失败成片出现: tcp/proxy/connection_refused ×30(共 30 次),已上报")),
        1);
}

} // namespace
