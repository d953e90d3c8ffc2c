// The client's exit check against the stand-in panel's IP-information route,
// with the stand-in core as a process: while connected the question leaves
// through the core's mixed port, so the service sees the core's address.

#include "common/http_environment.h"
#include "core_process_fixture.h"
#include "state/managers/request.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/stand_in_panel.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class ExitIpCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_panelPort = startStandInPanel(m_panel, { "--port", "0" });
        ASSERT_GT(m_panelPort, 0) << m_panel.readAllStandardError().toStdString();

        // Outgoing connections of the core leave from 127.0.0.2, so the
        // service can tell a question that went through it.
        m_core.writeBehaviours(CoreJson { { "egressAddress", "127.0.0.2" } });
        CoreJson document = m_core.baseDocument();
        document["authentication"] = CoreJson::array();
        ASSERT_TRUE(m_core.start(document));

        HttpEnvironment environment;
        environment.isConnected = [this] { return m_connected; };
        environment.mixedPort = [this] { return int(m_core.mixedPort()); };
        environment.userAgent = [] { return QStringLiteral("Zuvi/test"); };
        HttpEnvironment::install(std::move(environment));
    }
    void TearDown() override
    {
        HttpEnvironment::install({});
        m_panel.kill();
        m_panel.waitForFinished(5000);
    }
    /// The demo's setting, naming the stand-in's route as "localhost" (a
    /// request to 127.0.0.1 always goes direct).
    QString setting() const
    {
        return QStringLiteral(R"([{"url": "http://localhost:%1/ip/json", "answer": "country_code"}])").arg(m_panelPort);
    }
    Result<IpInfo> check()
    {
        Request ipRequest;
        const auto services = Request::ipServicesFromSetting(setting());
        EXPECT_TRUE(services);
        ipRequest.setIpServices(services.value_or(QList<IpService> {}));
        return await(ipRequest.checkIp(CancelToken()));
    }

    QProcess m_panel;
    int m_panelPort = 0;
    CoreProcess m_core;
    bool m_connected = true;
};

TEST_F(ExitIpCheck, ConnectedTheQuestionLeavesThroughTheCoreAndFindsTheRegion)
{
    const auto before = m_core.get("/connections").json()["uploadTotal"].get<qint64>();
    const auto connected = check();
    ASSERT_TRUE(connected.isSuccess());
    ASSERT_TRUE(connected.data.has_value()) << "the route answered nothing usable";
    EXPECT_EQ(connected.data->countryCode(), QStringLiteral("JP"));
    EXPECT_EQ(connected.data->ip(), QStringLiteral("127.0.0.2")) << "the answer came from a direct question";
    EXPECT_GT(m_core.get("/connections").json()["uploadTotal"].get<qint64>(), before);

    // Disconnected, the same setting asks directly.
    m_connected = false;
    const auto direct = check();
    ASSERT_TRUE(direct.data.has_value());
    EXPECT_EQ(direct.data->ip(), QStringLiteral("127.0.0.1"));
}

} // namespace
} // namespace kestivo::test
