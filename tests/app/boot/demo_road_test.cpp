// The road a new user takes, with the real program and the stand-ins as real
// processes: the demo's build values point the client at the stand-in panel,
// the signed-in account's subscription downloads from the address the panel
// hands out, and traffic flows through the core's mixed port.

#include "desktop/desktop_env_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/stand_in_panel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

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

/// A session bus of the test's own with an unlocked GNOME Keyring on it; the
/// keyring's files live in the given home, so a later keyring finds them.
class PrivateKeyring {
public:
    ~PrivateKeyring() { stop(); }
    bool start(const QString& home)
    {
        endWithTestProgram(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!waitUntil([&] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 10s))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (m_address.isEmpty())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_RUNTIME_DIR", home + "/run");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_keyring.setProcessEnvironment(environment);
        endWithTestProgram(m_keyring);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), { "--foreground", "--unlock", "--components=secrets" });
        if (!m_keyring.waitForStarted(10000))
            return false;
        m_keyring.write("test-keyring");
        m_keyring.closeWriteChannel();
        return waitUntil(
            [&] {
                QProcess ask;
                QProcessEnvironment onBus = QProcessEnvironment::systemEnvironment();
                onBus.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
                ask.setProcessEnvironment(onBus);
                ask.start(QStringLiteral("dbus-send"),
                          { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets" });
                ask.waitForFinished(5000);
                return ask.readAll().contains("boolean true");
            },
            15s);
    }
    void stop()
    {
        for (QProcess* process : { &m_keyring, &m_bus }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    QString address() const { return m_address; }

private:
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

class DemoRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : { "tmp", "run", "bin" })
            QDir().mkpath(env.path(dir));
        QFile::setPermissions(env.path("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), env.path("bin/ZuviCore")));

        panelPort = startStandInPanel(panel, { "--port", "0" });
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
    /// Starts the client, on the given session bus or with none.
    void launch(const QString& busAddress = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", env.path("tmp"));
        environment.insert("XDG_RUNTIME_DIR", env.path("run"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!busAddress.isEmpty())
            environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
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

    /// The client has its handlers for SIGTERM in place (before that, the
    /// loader is still mapping the program and the signal's default ends it).
    bool takesTermination() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(client.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
        return false;
    }
    /// Cores started from this test's copy that still run.
    int coresRunning() const
    {
        const QString core = QFileInfo(env.path("bin/ZuviCore")).canonicalFilePath();
        int count = 0;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() == core)
                ++count;
        return count;
    }

    ScopedDesktopEnv env;
    QProcess panel;
    QProcess client;
    int panelPort = 0;
};

/// Above the kernel's range for outgoing connections: another test's
/// connection cannot take the core's mixed port before the core binds it.
int freePort()
{
    return unusedPort();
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

    const QDir profiles(env.path(".local/share/Kestivo/Kestivo/profiles"));
    QStringList bodies;
    QJsonObject first;
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            // What a run cut short in its middle leaves: an update's backup
            // and a body no profile names. The next start removes both.
            bodies = profiles.entryList({ "*.yaml" }, QDir::Files);
            ASSERT_FALSE(bodies.isEmpty());
            for (const QString& leftover : { bodies.first() + ".bak", QStringLiteral("cut-short-import.yaml") }) {
                QFile file(profiles.filePath(leftover));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("nodes of a subscription");
            }
        }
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
    // What remains is exactly the bodies the stored profiles name.
    QStringList named;
    const QJsonObject config = QJsonDocument::fromJson(preferencesJson().value("config").toString().toUtf8()).object();
    for (const QJsonValue& profile : config.value("profiles").toArray())
        named << profile.toObject().value("id").toString() + ".yaml";
    named.sort();
    EXPECT_FALSE(named.isEmpty());
    EXPECT_EQ(profiles.entryList({ "*.yaml", "*.bak" }, QDir::Files, QDir::Name), named);
    // The same inbound credentials, not new ones at each start. The port may
    // move on: its range of ten is shared by every client on the machine (the
    // other tests' among them), and a start takes the next free one; it is
    // stored once it differs from the first of the range.
    EXPECT_EQ(preferencesJson().value("zuvi_api_inbound_auth_v1"), first.value("zuvi_api_inbound_auth_v1"));
    const int port = preferencesJson().value("zuvi_api_inbound_port_v1").toString(QStringLiteral("28910")).toInt();
    EXPECT_TRUE(port >= 28910 && port <= 28919) << port;
}

// A quit at any moment of the start ends the program through its own exit:
// code 0, no core left behind, the preferences file whole. (An import paused
// on a network rebuild was once resumed into the torn-down program.)
TEST_F(DemoRoad, QuitAtAnyMomentOfTheStartEndsCleanly)
{
    const int mixedPort = freePort();
    ASSERT_GT(mixedPort, 0);
    signInAsEarlierRun(mixedPort);
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 3000);
    for (int run = 0; run < 50; ++run) {
        const auto after = std::chrono::milliseconds(moment(random));
        SCOPED_TRACE(testing::Message() << "run " << run << ", SIGTERM " << after.count() << " ms into the start, seed "
                                        << seed);
        launch();
        ASSERT_TRUE(waitUntil([&] { return takesTermination() || client.state() == QProcess::NotRunning; }, 30s));
        spin(after);
        ASSERT_TRUE(signalProcess(client.processId(), SIGTERM) || client.state() == QProcess::NotRunning);
        ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 90s));
        const QString output = QString::fromUtf8(client.readAll());
        ASSERT_EQ(client.exitStatus(), QProcess::NormalExit) << output.right(8000).toStdString();
        ASSERT_EQ(client.exitCode(), 0) << output.right(8000).toStdString();
        EXPECT_TRUE(waitUntil([&] { return coresRunning() == 0; }, 10s));
        QJsonParseError error;
        const QJsonDocument stored = QJsonDocument::fromJson(preferences().toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << preferences().toStdString();
        ASSERT_TRUE(stored.object().contains(QStringLiteral("config")));
    }
}

// The keyring there, gone, there again: the token moves out of the file on
// the first start with a keyring and never comes back, and nothing the parts
// saved is lost on any of the three starts. With the remote configuration
// out of reach, a start takes the panels from the stored snapshot.
TEST_F(DemoRoad, KeysSurviveTheKeyringComingAndGoing)
{
    const int mixedPort = freePort();
    ASSERT_GT(mixedPort, 0);
    signInAsEarlierRun(mixedPort);
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start(env.path()));
    const QStringList kept { "config", "zuvi_install_id_v1", "subscribe_url_pool_v1", "xboard_config_snapshot_v1",
                             "zuvi_api_inbound_auth_v1" };
    const QNetworkProxy viaCore(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort));

    QJsonObject first;
    for (const bool withKeyring : { true, false, true }) {
        SCOPED_TRACE(withKeyring ? "with the keyring" : "without a keyring");
        const int initializations = appLog().count(QStringLiteral("[Initialization] ✅ SDK 初始化完成"));
        launch(withKeyring ? keyring.address() : QString());
        ASSERT_TRUE(waitUntil(
            [&] { return appLog().count(QStringLiteral("[Initialization] ✅ SDK 初始化完成")) > initializations; }, 60s))
            << client.readAll().right(6000).toStdString();
        if (withKeyring) {
            ASSERT_TRUE(waitUntil([&] { return request(panelUrl("/health"), {}, {}, viaCore).status == 200; }, 60s))
                << client.readAll().right(6000).toStdString();
        }
        spin(3s);
        terminate();
        const QJsonObject stored = preferencesJson();
        for (const QString& key : kept)
            EXPECT_TRUE(stored.contains(key)) << "lost " << key.toStdString();
        EXPECT_FALSE(stored.contains(QStringLiteral("xboard_token")));
        EXPECT_FALSE(preferences().contains(QStringLiteral("xboard_token")));
        if (first.isEmpty())
            first = stored;
        EXPECT_EQ(stored.value("zuvi_api_inbound_auth_v1"), first.value("zuvi_api_inbound_auth_v1"));
    }

    // Offline: the remote configuration's source is gone with the panel.
    panel.kill();
    panel.waitForFinished(5000);
    const QString hit = QStringLiteral("[Initialization] 💾 快照命中");
    const int hits = appLog().count(hit);
    launch(keyring.address());
    EXPECT_TRUE(waitUntil([&] { return appLog().count(hit) > hits; }, 60s))
        << client.readAll().right(6000).toStdString();
    terminate();
}

// A damaged preferences file is set aside at start and leaves its lines in
// the boot log; the program starts over it and ends cleanly.
TEST_F(DemoRoad, ADamagedPreferencesFileIsSetAsideWithALineInTheBootLog)
{
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    // A body of a profile that only the damaged file names: the copy kept
    // aside may still give it back, so no start removes it.
    const QString body = env.path(".local/share/Kestivo/Kestivo/profiles/named-by-the-damaged-file.yaml");
    QDir().mkpath(QFileInfo(body).absolutePath());
    QFile planted(body);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("nodes");
    planted.close();
    QFile damaged(preferencesPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"config\": \"half a file");
    damaged.close();
    launch();
    const QString bootLog = env.path(QStringLiteral("tmp/zuvi-boot-diagnostics-%1.log").arg(client.processId()));
    const auto bootText = [&] {
        QFile file(bootLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return bootText().contains(QStringLiteral("main:after-runApp")); }, 60s))
        << bootText().toStdString() << client.readAll().right(6000).toStdString();
    EXPECT_TRUE(bootText().contains(QStringLiteral("] ERROR/shared-prefs-corrupt :: ")));
    EXPECT_TRUE(bootText().contains(QStringLiteral("shared-prefs-recovered")));
    EXPECT_TRUE(QFileInfo::exists(preferencesPath() + QStringLiteral(".corrupt")));
    terminate();
    // Whole if the run wrote it (a run ended this early may not have yet).
    if (QFileInfo::exists(preferencesPath())) {
        QJsonParseError error;
        QJsonDocument::fromJson(preferences().toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << preferences().left(2000).toStdString();
    }

    // The next start reads the store the first one wrote. Its sweep runs
    // (the update backup goes) and leaves the body.
    QFile backup(body + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.close();
    launch();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(body + QStringLiteral(".bak")); }, 60s))
        << client.readAll().right(6000).toStdString();
    terminate();
    EXPECT_TRUE(QFileInfo::exists(body));
}

} // namespace kestivo::test
