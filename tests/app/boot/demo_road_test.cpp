// The road a new user takes, with the real program and the stand-ins as real
// processes: the demo's build values point the client at the stand-in panel,
// the signed-in account's subscription downloads from the address the panel
// hands out, and traffic flows through the core's mixed port.

#include "desktop/desktop_env_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

struct Answer {
    int status = 0;
    QJsonObject body;
};

Answer request(const QUrl& url, const QByteArray& post = {}, const QByteArray& authorization = {},
               const QNetworkProxy& proxy = QNetworkProxy(QNetworkProxy::NoProxy))
{
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        req.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = post.isNull() ? manager.get(req) : manager.post(req, post);
    waitUntil([&] { return reply->isFinished(); }, 15s);
    Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    QJsonDocument::fromJson(reply->readAll()).object() };
    delete reply;
    return answer;
}

class DemoRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : { "tmp", "run", "bin" })
            QDir().mkpath(env.path(dir));
        QFile::setPermissions(env.path("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), env.path("bin/ZuviCore")));

        endWithTestProgram(panel);
        panel.start(QStringLiteral(KESTIVO_BIN_DIR "/zuvi-sim-panel"), { "--port", "0" });
        const QRegularExpression portLine(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray seen;
        waitUntil([&] {
            panel.waitForReadyRead(20);
            seen += panel.readAllStandardOutput();
            return portLine.match(QString::fromUtf8(seen)).hasMatch() || panel.state() == QProcess::NotRunning;
        });
        panelPort = portLine.match(QString::fromUtf8(seen)).captured(1).toInt();
        ASSERT_GT(panelPort, 0) << panel.readAllStandardError().toStdString();

        // The demo's own step, as run.sh takes it.
        QProcess values;
        values.start(QStringLiteral(KESTIVO_SOURCE_DIR "/scripts/demo-build-values"),
                     { QStringLiteral(KESTIVO_SOURCE_DIR "/config/build-values.example.json"),
                       env.path("build-values.json"), QString::number(panelPort) });
        ASSERT_TRUE(values.waitForFinished(30000));
        ASSERT_EQ(values.exitCode(), 0) << values.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(10000);
        }
        panel.kill();
        panel.waitForFinished(5000);
    }
    QUrl panelUrl(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(panelPort).arg(path));
    }
    /// Signs the demo account in at the panel as the sign-in page would, and
    /// leaves its token where an earlier run of the client keeps it; answers
    /// the account's subscription address.
    QString signInAsEarlierRun(int mixedPort)
    {
        const Answer login = request(panelUrl("/api/v1/passport/auth/login"),
                                     R"({"email": "demo@kestivo.test", "password": "demo-pass-1"})");
        const QString token = login.body.value("data").toObject().value("auth_data").toString();
        EXPECT_FALSE(token.isEmpty());
        const Answer subscription = request(panelUrl("/api/v1/user/getSubscribe"), {}, token.toUtf8());
        const QString url = subscription.body.value("data").toObject().value("subscribe_url").toString();

        const QJsonObject config { { "patchClashConfig", QJsonObject { { "mixed-port", mixedPort } } },
                                   { "appSetting", QJsonObject { { "disclaimerAccepted", true } } } };
        const QJsonObject prefs { { "xboard_token", token },
                                  { "config", QString::fromUtf8(QJsonDocument(config).toJson()) } };
        const QString path = preferencesPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(prefs).toJson());
        return url;
    }
    void launch()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", env.path("tmp"));
        environment.insert("XDG_RUNTIME_DIR", env.path("run"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("KESTIVO_BUILD_VALUES", env.path("build-values.json"));
        environment.insert("KESTIVO_CORE_PATH", env.path("bin/ZuviCore"));
        // Under the sanitizers the program's exit is checked for memory
        // errors, not for leaks: the core runtime's streams are still
        // suspended when the process ends, which this road does not judge.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "detect_leaks=0");
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        endWithTestProgram(client);
        client.start(QStringLiteral(KESTIVO_BIN_DIR "/zuvi"), {});
        ASSERT_TRUE(client.waitForStarted(10000));
    }
    QJsonObject preferencesJson() const { return QJsonDocument::fromJson(preferences().toUtf8()).object(); }
    QString preferencesPath() const { return env.path(".local/share/Kestivo/Kestivo/shared_preferences.json"); }
    QString preferences() const
    {
        QFile file(preferencesPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString appLog() const
    {
        QFile file(env.path(".local/share/Kestivo/Kestivo/zuvi-logs/zuvi.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int downloads(const QString& token) const
    {
        return request(panelUrl("/_sim/subscription?token=" + token)).body.value("downloads").toInt();
    }
    void terminate()
    {
        ASSERT_TRUE(signalProcess(client.processId(), SIGTERM));
        ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 90s));
        EXPECT_EQ(client.exitCode(), 0) << client.readAll().right(6000).toStdString();
    }

    ScopedDesktopEnv env;
    QProcess panel;
    QProcess client;
    int panelPort = 0;
};

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TEST_F(DemoRoad, AccountSubscriptionDownloadsAndTrafficFlowsThroughTheMixedPort)
{
    const int mixedPort = freePort();
    ASSERT_GT(mixedPort, 0);
    const QString url = signInAsEarlierRun(mixedPort);
    // The address the panel hands out is the stand-in's own.
    ASSERT_TRUE(url.startsWith(panelUrl("/api/v1/client/subscribe?token=").toString())) << url.toStdString();
    const QString token = QUrlQuery(QUrl(url)).queryItemValue("token");

    launch();
    EXPECT_TRUE(waitUntil([&] { return downloads(token) >= 1; }, 60s)) << client.readAll().right(6000).toStdString();
    const QNetworkProxy viaCore(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort));
    EXPECT_TRUE(waitUntil([&] { return request(panelUrl("/health"), {}, {}, viaCore).status == 200; }, 60s))
        << client.readAll().right(6000).toStdString();
    // The download went through the account's address pool, which keeps
    // the address it used for the next start.
    EXPECT_TRUE(waitUntil([&] { return preferences().contains(QStringLiteral("subscribe_url_pool_v1")); }, 30s));
    // Ended once the import is through, not in its middle.
    EXPECT_TRUE(waitUntil([&] { return appLog().contains(QStringLiteral("导入完成")); }, 60s));
    terminate();
}

// Every part of the running client writes the one preferences file: what the
// account side keeps (the address pool, the remote configuration snapshot,
// the fallback inbound's port and credentials) must survive the saves of the
// configuration, and the other way round, across restarts.
TEST_F(DemoRoad, WhatEveryPartSavedSurvivesRestarts)
{
    const int mixedPort = freePort();
    ASSERT_GT(mixedPort, 0);
    signInAsEarlierRun(mixedPort);
    const QStringList kept { "config", "zuvi_install_id_v1", "subscribe_url_pool_v1", "xboard_config_snapshot_v1",
                             "zuvi_api_inbound_auth_v1" };
    const QNetworkProxy viaCore(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort));

    QJsonObject first;
    for (int run = 0; run < 2; ++run) {
        launch();
        ASSERT_TRUE(waitUntil([&] { return request(panelUrl("/health"), {}, {}, viaCore).status == 200; }, 60s))
            << client.readAll().right(6000).toStdString();
        if (run == 0) {
            ASSERT_TRUE(waitUntil([&] { return appLog().contains(QStringLiteral("导入完成")); }, 60s));
        }
        // The configuration's debounced save has passed.
        spin(3s);
        terminate();
        const QJsonObject stored = preferencesJson();
        for (const QString& key : kept)
            EXPECT_TRUE(stored.contains(key)) << "run " << run << " lost " << key.toStdString();
        if (run == 0)
            first = stored;
    }
    // The same inbound, not a new one at each start (the port is stored once
    // it differs from the first of its range).
    EXPECT_EQ(preferencesJson().value("zuvi_api_inbound_auth_v1"), first.value("zuvi_api_inbound_auth_v1"));
    EXPECT_EQ(preferencesJson().value("zuvi_api_inbound_port_v1"), first.value("zuvi_api_inbound_port_v1"));
}

} // namespace kestivo::test
