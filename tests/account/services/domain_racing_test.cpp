// Domain racing against stand-in panels on loopback: down, slower than the
// rest, silent, answering 502 or 403, serving bad certificates, letting in
// only the outgoing address of a password-protected microsocks, or listed far
// down a long list.

#include "../config/board_log_capture.h"
#include "../config/oss_fixture.h"
#include "account/services/domain_racing_service.h"
#include "boardsdk/certificate_verifier.h"
#include "process_peaks_fixture.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "test_certificates_fixture.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

QString hostPort(int port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

QString http(int port)
{
    return QStringLiteral("http://") + hostPort(port);
}

/// Accepts connections and never says a word.
class SilentPeer {
public:
    SilentPeer()
    {
        m_server.setMaxPendingConnections(1000);
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_held.emplace_back(socket);
        });
    }
    QString entry(int i) const { return QStringLiteral("%1/s%2").arg(http(m_server.serverPort())).arg(i); }
    qsizetype connections() const { return qsizetype(m_held.size()); }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_held;
};

TEST(DomainRacingUrls, ProbeAddressAndProxyForms)
{
    EXPECT_EQ(DomainRacingService::buildTestUrl("panel.example/"), "https://panel.example/api/v1/guest/comm/config");
    EXPECT_EQ(DomainRacingService::buildTestUrl("http://1.2.3.4:8080"), "http://1.2.3.4:8080/api/v1/guest/comm/config");
    EXPECT_EQ(DomainRacingService::convertToHttpsUrl("a.example"), "https://a.example");
    EXPECT_EQ(DomainRacingService::convertToHttpsUrl("http://a.example"), "http://a.example");
    for (const char* yes : { "1.2.3.4:80", "[::1]:443", "fe80::1:8443" })
        EXPECT_TRUE(DomainRacingService::isIpWithPort(yes)) << yes;
    for (const char* no : { "panel.example:443", "1.2.3.4", "1.2.3.4:80/x" })
        EXPECT_FALSE(DomainRacingService::isIpWithPort(no)) << no;

    const auto parts = DomainRacingService::parseProxyConfig(" SOCKS5://u:p:w@proxy.example:1080 ");
    EXPECT_EQ(parts.host, "proxy.example");
    EXPECT_EQ(parts.port, "1080");
    EXPECT_EQ(parts.username, QString("u"));
    EXPECT_EQ(parts.password, QString("p:w"));
    const auto noColon = DomainRacingService::parseProxyConfig("http://token@10.0.0.1:1080");
    EXPECT_FALSE(noColon.username);
    EXPECT_FALSE(noColon.password);
    try {
        DomainRacingService::parseProxyConfig("socks5://user:secret@proxy.example");
        ADD_FAILURE() << "no port accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "代理配置格式错误，缺少端口号: proxy.example");
    }
    EXPECT_THROW(DomainRacingService::parseProxyConfig("socks5://:1080"), std::invalid_argument);
    EXPECT_EQ(DomainRacingService::proxyForDisplay("socks5://user:secret@127.0.0.1:1080"), "127.0.0.1:1080");
}

TEST(DomainRacing, EmptyCandidatesProbeNothing)
{
    EXPECT_FALSE(await(DomainRacingService::selectFastest({}, true, { "socks5://127.0.0.1:1" })));
    bool called = false;
    EXPECT_TRUE(await(DomainRacingService::raceCollectAllDomains({}, [&](auto) { called = true; })).isEmpty());
    EXPECT_FALSE(called);
}

TEST(DomainRacing, FastestAnswerWinsWithTheCallersExactTextAndServerErrorsAreUnreachable)
{
    test::OssStandIn slow({ "--mode", "slow", "--delay-ms", "4000" });
    test::OssStandIn badGateway({ "--mode", "bad-gateway" });
    test::OssStandIn forbidden({ "--mode", "html-error" });
    const QString down = http(test::closedPort());
    const QString caller = http(forbidden.port()) + u'/';

    const auto winner
        = await(DomainRacingService::selectFastest({ down, http(slow.port()), http(badGateway.port()), caller }, true));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, caller); // a 403 is an answer; "http://" is kept
    EXPECT_FALSE(winner->viaProxy);
    EXPECT_FALSE(winner->proxyUrl);

    test::BoardLogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(await(DomainRacingService::selectFastest({ down, http(badGateway.port()) }, true)));
    // Ends with its last failure, not after a fixed time.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_TRUE(log.anyContains("所有域名测试都失败"));
    EXPECT_TRUE(log.anyContains("HTTP 502"));
}

TEST(DomainRacing, SingleProbeReasons)
{
    test::OssStandIn badGateway({ "--mode", "bad-gateway" });
    const auto failed = await(DomainRacingService::testSingleDomain(http(badGateway.port()), CancelToken(), 0, false));
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.error(), QString("HTTP 502"));

    const auto refused
        = await(DomainRacingService::testSingleDomain(http(test::closedPort()), CancelToken(), 0, false));
    ASSERT_TRUE(refused.error());
    EXPECT_TRUE(refused.error()->startsWith("连接失败: ")) << refused.error()->toStdString();

    CancelToken cancelled;
    cancelled.cancel();
    const auto cancel = await(DomainRacingService::testSingleDomain(http(badGateway.port()), cancelled, 0, false));
    EXPECT_EQ(cancel.error(), QString("测试被取消"));

    const auto badProxy = await(DomainRacingService::testSingleDomain(http(badGateway.port()), CancelToken(), 1, true,
                                                                      "socks5://u:secret@nohost"));
    ASSERT_TRUE(badProxy.error());
    EXPECT_EQ(*badProxy.error(), "连接失败: 代理配置格式错误，缺少端口号: nohost");
    EXPECT_EQ(badProxy.proxyUrl(), QString("socks5://u:secret@nohost"));
    EXPECT_FALSE(badProxy.toString().contains("secret"));
}

TEST(DomainRacing, APanelReachableOnlyThroughAPasswordProxyIsFoundThroughIt)
{
    test::OssStandIn guarded({ "--allow-from", "127.0.0.2" });
    test::SocksRelay relay("racer", "s3cret-pass", "127.0.0.2");
    const QString proxy = QStringLiteral("socks5://racer:s3cret-pass@") + hostPort(relay.port());
    const QString wrong = QStringLiteral("socks5://racer:wrong-pass@") + hostPort(relay.port());
    const QString domain = hostPort(guarded.port());

    test::BoardLogCapture log;
    const auto winner
        = await(DomainRacingService::selectFastest({ QStringLiteral("http://") + domain }, true, { wrong, proxy }));
    ASSERT_TRUE(winner);
    EXPECT_TRUE(winner->viaProxy);
    EXPECT_EQ(winner->proxyUrl, proxy);
    EXPECT_EQ(winner->domain, QStringLiteral("http://") + domain);

    EXPECT_FALSE(await(DomainRacingService::selectFastest({ QStringLiteral("http://") + domain }, true, { wrong })));
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains("s3cret-pass")) << line.toStdString();
        EXPECT_FALSE(line.contains("wrong-pass")) << line.toStdString();
    }
}

TEST(DomainRacing, CollectReturnsAtTheFirstAnswerAndHandsOverTheRestSorted)
{
    test::OssStandIn fast;
    test::OssStandIn slow({ "--mode", "slow", "--delay-ms", "2500" });
    const QString down = http(test::closedPort());
    std::optional<QList<DomainRacingResult>> all;
    const auto second = await(DomainRacingService::raceCollectAllDomains(
        { http(slow.port()), down, http(fast.port()) }, [&](QList<DomainRacingResult> list) { all = list; }));
    EXPECT_FALSE(all);
    ASSERT_EQ(second.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return all.has_value(); }, std::chrono::seconds(25)));
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).domain, http(fast.port()));
    EXPECT_EQ(all->at(1).domain, http(slow.port()));
    EXPECT_LE(all->at(0).responseTime, all->at(1).responseTime);
}

TEST(DomainRacing, SilentWavesGiveWayToALiveEntryFurtherDown)
{
    // The first wave is silent to its time-out; the second wave's live entry
    // then wins the fastest race and is what the collection returns.
    SilentPeer silent;
    test::OssStandIn live;
    QStringList domains;
    for (int i = 0; i < DomainRacingService::kDomainsPerWave; ++i)
        domains << silent.entry(i);
    domains << http(live.port());
    // The live entry waits until the silent wave timed out.
    const auto waitOut = [&](test::ManualScheduler& clock, qsizetype connections, int asked) {
        ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == connections; }));
        EXPECT_EQ(live.requests(), asked);
        clock.advance(std::chrono::milliseconds(DomainRacingService::kResponseTimeoutMs));
    };

    test::ManualScheduler fastClock;
    auto fastest = DomainRacingService::selectFastest(domains, true, {}, fastClock);
    waitOut(fastClock, DomainRacingService::kDomainsPerWave, 0);
    const auto winner = await(std::move(fastest));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, http(live.port()));

    test::ManualScheduler collectClock;
    const int asked = live.requests();
    auto collect = DomainRacingService::raceCollectAllDomains(domains, {}, {}, collectClock);
    waitOut(collectClock, 2 * DomainRacingService::kDomainsPerWave, asked);
    const auto first = await(std::move(collect));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().domain, http(live.port()));
    EXPECT_EQ(live.requests(), asked + 1);
}

TEST(DomainRacing, WavesStopAtTheirCountAndTheirTimeLimit)
{
    test::OssStandIn live;
    test::BoardLogCapture log;

    // Every wave refused at once: the live entry after the last wave is
    // never asked.
    const int closed = test::closedPort();
    QStringList refused;
    for (qsizetype i = 0; i < DomainRacingService::kMaxRacedDomains; ++i)
        refused << QStringLiteral("%1/r%2").arg(http(closed)).arg(i);
    EXPECT_FALSE(await(DomainRacingService::selectFastest(refused + QStringList { http(live.port()) }, true)));
    EXPECT_EQ(live.requests(), 0);
    EXPECT_TRUE(log.anyContains("所有域名测试都失败"));

    // Silent waves: none starts once the limit has passed, here after the
    // third wave's time-out.
    SilentPeer silent;
    QStringList domains;
    const qsizetype waves = DomainRacingService::kWaveStartLimitMs / DomainRacingService::kResponseTimeoutMs;
    ASSERT_LT(waves, DomainRacingService::kMaxWaves);
    for (int i = 0; i < waves * DomainRacingService::kDomainsPerWave; ++i)
        domains << silent.entry(i);
    domains << http(live.port());
    test::ManualScheduler clock;
    auto fastest = DomainRacingService::selectFastest(domains, true, {}, clock);
    for (qsizetype wave = 1; wave <= waves; ++wave) {
        ASSERT_TRUE(test::waitUntil([&] {
            return silent.connections() == wave * DomainRacingService::kDomainsPerWave;
        })) << wave;
        clock.advance(std::chrono::milliseconds(DomainRacingService::kResponseTimeoutMs));
    }
    EXPECT_FALSE(await(std::move(fastest)));
    EXPECT_EQ(live.requests(), 0);
    EXPECT_TRUE(log.anyContains("不再开始新的一批"));
}

TEST(DomainRacing, LongListsRaceTheirFirstWaveWithBoundedProbesAtOnce)
{
    // Every domain of a wave is probed directly and through every raced
    // proxy; only the direct probe of the wave's last domain answers, far
    // behind the places of the first probes. Domains past the wave that
    // answered and proxies past the head are never asked.
    test::OssStandIn live;
    test::OssStandIn beyond;
    const int closed = test::closedPort();
    QStringList domains;
    for (qsizetype i = 0; i + 1 < DomainRacingService::kDomainsPerWave; ++i)
        domains << QStringLiteral("%1/d%2").arg(http(closed)).arg(i);
    domains << http(live.port()) << http(beyond.port());
    for (int i = 0; i < 20; ++i)
        domains << QStringLiteral("%1/e%2").arg(http(closed)).arg(i);
    QStringList proxies;
    for (qsizetype i = 0; i < DomainRacingService::kMaxRacedProxies; ++i)
        proxies << QStringLiteral("socks5://127.0.0.1:%1").arg(closed);
    QTcpServer pastProxies;
    ASSERT_TRUE(pastProxies.listen(QHostAddress::LocalHost));
    int reachedPastProxies = 0;
    QObject::connect(&pastProxies, &QTcpServer::newConnection, [&] {
        ++reachedPastProxies;
        delete pastProxies.nextPendingConnection();
    });
    proxies << QStringLiteral("socks5://127.0.0.1:%1").arg(pastProxies.serverPort());
    const long bound = DomainRacingService::kMaxProbesAtOnce + 32;

    test::ProcessPeaks fastest;
    const auto winner = await(DomainRacingService::selectFastest(domains, true, proxies));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, http(live.port()));
    EXPECT_FALSE(winner->viaProxy);
    EXPECT_LE(fastest.extraThreads(), bound);

    test::ProcessPeaks collect;
    std::optional<QList<DomainRacingResult>> all;
    const auto first = await(DomainRacingService::raceCollectAllDomains(
        domains, [&](QList<DomainRacingResult> list) { all = list; }, proxies));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().domain, http(live.port()));
    ASSERT_TRUE(test::waitUntil([&] { return all.has_value(); }, std::chrono::seconds(25)));
    EXPECT_EQ(all->size(), 1);
    EXPECT_LE(collect.extraThreads(), bound);
    EXPECT_EQ(beyond.requests(), 0);
    EXPECT_EQ(reachedPastProxies, 0);
}

class DomainRacingTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = new test::TestCertificates;
        boardsdk::CertificateVerifier::setAdditionalTrustedRootsForTesting(
            QSslCertificate::fromPath(certificates->path("ca.pem")));
    }
    static void TearDownTestSuite()
    {
        boardsdk::CertificateVerifier::setAdditionalTrustedRootsForTesting({});
        DomainRacingService::setCertificatePath({});
        delete certificates;
    }
    static QString https(const test::OssStandIn& panel) { return "https://" + hostPort(panel.port()); }
    static inline test::TestCertificates* certificates = nullptr;
};

TEST_F(DomainRacingTls, OnlyVerifiedCertificatesAnswer)
{
    test::OssStandIn trusted(certificates->serving("panel"));
    test::OssStandIn wrongHost(certificates->serving("other"));
    test::OssStandIn selfSigned(certificates->serving("self"));
    DomainRacingService::setCertificatePath({});

    EXPECT_TRUE(await(DomainRacingService::testSingleDomain(https(trusted), CancelToken(), 0, false)).isSuccess());
    EXPECT_FALSE(await(DomainRacingService::testSingleDomain(https(wrongHost), CancelToken(), 1, false)).isSuccess());
    EXPECT_FALSE(await(DomainRacingService::testSingleDomain(https(selfSigned), CancelToken(), 2, false)).isSuccess());

    const auto winner = await(DomainRacingService::selectFastest({ https(wrongHost), https(selfSigned) }, true));
    EXPECT_FALSE(winner);

    // An endpoint given as IP and port trusts exactly the configured authority.
    DomainRacingService::setCertificatePath(certificates->path("self.pem"));
    EXPECT_TRUE(await(DomainRacingService::testSingleDomain(https(selfSigned), CancelToken(), 3, false)).isSuccess());
    EXPECT_FALSE(await(DomainRacingService::testSingleDomain(https(trusted), CancelToken(), 4, false)).isSuccess());
    DomainRacingService::setCertificatePath(certificates->path("missing.pem"));
    EXPECT_TRUE(await(DomainRacingService::testSingleDomain(https(trusted), CancelToken(), 5, false)).isSuccess());
}

} // namespace
