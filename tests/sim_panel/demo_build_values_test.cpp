// The demo's build values, written as run.sh writes them against a running
// stand-in: every address in them, and every address the client's checks
// read from them, is on this machine, so a demo run asks nothing outside it.

#include "account/panel/panel_diagnosis.h"
#include "diagnostics/net_check_targets.h"
#include "diagnostics/unlock_origins.h"
#include "support/stand_in_panel.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

bool onThisMachine(const QString& host)
{
    return host == QLatin1String("localhost")
        || QHostAddress(host).isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

/// Every address in a value: a text with "scheme://", or "host:port" alone;
/// a text that is itself JSON is read through.
void collectAddresses(const QJsonValue& value, QStringList& hosts)
{
    if (value.isArray()) {
        for (const QJsonValue& entry : value.toArray())
            collectAddresses(entry, hosts);
        return;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            collectAddresses(it.value(), hosts);
        return;
    }
    // Numbers, booleans and null turn into an empty text and are dropped, so a port stored as a
    // bare number adds no host.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return;
    // Ordinary text, such as a URL, does not parse and leaves a null document, so it goes on to
    // the checks below.
    const QJsonDocument inner = QJsonDocument::fromJson(text.toUtf8());
    if (inner.isArray() || inner.isObject()) {
        collectAddresses(inner.isArray() ? QJsonValue(inner.array()) : QJsonValue(inner.object()), hosts);
        return;
    }
    if (text.contains(QLatin1String("://"))) {
        // A text that QUrl cannot parse adds an empty host, which later fails the check instead of
        // being passed over.
        hosts << QUrl(text).host();
        return;
    }
    static const QRegularExpression hostAndPort(QStringLiteral(R"(^\[?([^\s/\]]+)\]?:\d+$)"));
    if (const auto match = hostAndPort.match(text); match.hasMatch())
        hosts << match.captured(1);
}

TEST(DemoBuildValues, EveryCheckAsksTheStandInOnThisMachine)
{
    QProcess panel;
    const quint16 port = startStandInPanel(panel, { "--port", "0", "--kind", "xboard" });
    ASSERT_NE(port, 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("build-values.json"));
    QProcess script;
    // The script's own error output goes to the test's, so a failed run explains itself.
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(KESTIVO_SOURCE_DIR "/scripts/demo-build-values"),
                 { QStringLiteral(KESTIVO_SOURCE_DIR "/config/build-values.example.json"), target,
                   QString::number(port), QStringLiteral("xboard") });
    // False on a timeout of 30 seconds and also when the script could not be started.
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0);
    stopStandInPanel(panel);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(values.isEmpty());

    QStringList hosts;
    collectAddresses(values, hosts);
    // Without a host the loop below would pass having checked nothing.
    EXPECT_FALSE(hosts.isEmpty());
    for (const QString& host : std::as_const(hosts))
        EXPECT_TRUE(onThisMachine(host)) << host.toStdString();

    // What the checks make of their values; one they refused would leave
    // their public defaults.
    QString error;
    const auto net = NetCheckTargets::fromSetting(values.value(NetCheckTargets::kBuildValueKey).toString(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    EXPECT_TRUE(onThisMachine(net->defaultHost)) << net->defaultHost.toStdString();
    for (const QUrl& probe : net->probes)
        EXPECT_TRUE(onThisMachine(probe.host())) << probe.toString().toStdString();

    const auto unlock = UnlockOrigins::fromSetting(values.value(UnlockOrigins::kOriginsKey).toString(), &error);
    ASSERT_TRUE(unlock) << error.toStdString();
    // Walks the enumerators by number, so it relies on these two being the first and last of an
    // unbroken range.
    for (int endpoint = int(UnlockEndpoint::netflixApi); endpoint <= int(UnlockEndpoint::bilibiliApi); ++endpoint) {
        const QString origin = unlock->origin(UnlockEndpoint(endpoint));
        EXPECT_TRUE(onThisMachine(QUrl(origin).host())) << origin.toStdString();
    }

    const auto diagnosis = account::PanelDiagnosis::endpointsFromSetting(
        values.value(account::PanelDiagnosis::kInternetEndpointsKey).toString(), &error);
    ASSERT_TRUE(diagnosis) << error.toStdString();
    // An empty list parses too, but would leave the loop with nothing to check.
    ASSERT_FALSE(diagnosis->isEmpty());
    for (const auto& endpoint : *diagnosis)
        EXPECT_TRUE(onThisMachine(endpoint.host)) << endpoint.host.toStdString();
}

} // namespace
} // namespace kestivo::test
