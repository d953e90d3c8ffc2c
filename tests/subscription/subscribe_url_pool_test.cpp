#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "common/storage/key_value_store.h"
#include "subscription/download_error.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/subscribe_url_pool.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

class SubscribeUrlPoolTest : public test::SubscriptionTest {
protected:
    void SetUp() override
    {
        test::SubscriptionTest::SetUp();
        prefs = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("pool-test-url-key"));
    }

    std::unique_ptr<SubscribeUrlPool> makePool()
    {
        SubscribeUrlPool::Timings timings;
        timings.discoveryPause = std::chrono::milliseconds(5);
        auto pool = std::make_unique<SubscribeUrlPool>(
            prefs, [] { return QStringList(); },
            [this]() -> QCoro::Task<QString> {
                ++asked;
                if (answers.isEmpty())
                    throw std::runtime_error("panel unreachable");
                const QString next = answers.takeFirst();
                co_return next;
            },
            timings);
        test::await(pool->load());
        return pool;
    }

    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> prefs;
    QStringList answers;
    int asked = 0;
};

} // namespace

TEST_F(SubscribeUrlPoolTest, DiscoveryKeepsWhatThePanelNamesInTheProtectedForm)
{
    const QString a = QStringLiteral("https://a.example/s?token=secret-token-1");
    const QString b = QStringLiteral("https://b.example/s?token=secret-token-1");
    answers = { a, b, a, b, a, b, a, b };
    auto pool = makePool();
    EXPECT_TRUE(pool->isStale());
    test::await(pool->discoverInBackground());
    EXPECT_EQ(pool->urls(), (QStringList { a, b }));
    EXPECT_FALSE(pool->isStale());
    const QString stored = *prefs->getString(QString::fromLatin1(SubscribeUrlPool::kRecordKey));
    EXPECT_FALSE(stored.contains(QStringLiteral("secret-token-1")));
    EXPECT_FALSE(stored.contains(kestivo::obfuscateUrl(a)));
    EXPECT_EQ(makePool()->urls(), (QStringList { a, b }));

    // The same answer every time: one new, then three repeats.
    answers = QStringList(8, a);
    asked = 0;
    test::await(pool->discoverInBackground());
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(pool->urls(), QStringList { a });

    // Two failures with nothing found keep the pool; an empty answer empties it.
    answers.clear();
    asked = 0;
    test::await(pool->discoverInBackground());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(pool->urls(), QStringList { a });
    answers = { QString() };
    test::await(pool->discoverInBackground());
    EXPECT_FALSE(pool->hasUrls());
    EXPECT_FALSE(pool->isStale());
}

TEST_F(SubscribeUrlPoolTest, OlderObfuscatedRecordStillReadsAndBadOnesAreIgnored)
{
    const QString a = QStringLiteral("https://a.example/s?token=t");
    const Json legacy { { "urls", Json::array({ kestivo::obfuscateUrl(a).toStdString() }) },
                        { "lastDiscoverAt", QDateTime::currentMSecsSinceEpoch() } };
    prefs->setString(QString::fromLatin1(SubscribeUrlPool::kRecordKey), QString::fromStdString(legacy.dump()));
    auto pool = makePool();
    EXPECT_EQ(pool->urls(), QStringList { a });
    EXPECT_FALSE(pool->isStale());

    prefs->setString(QString::fromLatin1(SubscribeUrlPool::kRecordKey), QStringLiteral("{\"urls\": 5}"));
    EXPECT_FALSE(makePool()->hasUrls());
    EXPECT_EQ(*prefs->getString(QString::fromLatin1(SubscribeUrlPool::kRecordKey)), QStringLiteral("{\"urls\": 5}"));
}

TEST_F(SubscribeUrlPoolTest, AdoptionWithAnotherTokenStartsOver)
{
    auto pool = makePool();
    const QString a = QStringLiteral("https://a.example/s?token=one");
    pool->adoptSubscription(a);
    pool->adoptSubscription(QStringLiteral("https://b.example/s?token=one"));
    pool->adoptSubscription(a);
    EXPECT_EQ(pool->urls().size(), 2);
    pool->adoptSubscription(QStringLiteral("https://c.example/s?token=two"));
    EXPECT_EQ(pool->urls(), QStringList { QStringLiteral("https://c.example/s?token=two") });
    EXPECT_TRUE(pool->isStale());
}

TEST_F(SubscribeUrlPoolTest, RaceStartsTheRestAtTheFirstFailureAndPromotesTheWinner)
{
    HttpStub stub;
    StubReply gone;
    gone.status = 404;
    stub.set(QStringLiteral("/a"), gone);
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/b"), good);
    const QString a = stub.url(QStringLiteral("/a"));
    const QString b = stub.url(QStringLiteral("/b"));
    answers = { a, b, a, b, a, b, a, b };
    auto pool = makePool();
    test::await(pool->discoverInBackground());
    ASSERT_EQ(pool->urls(), (QStringList { a, b }));

    QElapsedTimer clock;
    clock.start();
    const SubscribeDownloadResult result = test::await(pool->raceDownload(QString()));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(result.url, b);
    EXPECT_EQ(pool->urls(), (QStringList { b, a }));

    // A single failing address ends the race with the combined error.
    answers = QStringList(8, a);
    test::await(pool->discoverInBackground());
    const QString failure = failureOf(pool->raceDownload(QString()));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Exception: 所有订阅源均不可达 (尝试 1 个)\n  - ")))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QStringLiteral(": HttpException: HTTP 404")));
}

TEST_F(SubscribeUrlPoolTest, RaceLetsAPreferredAddressAnswerAlone)
{
    HttpStub stub;
    StubReply slow;
    slow.body = plainConfig();
    slow.headDelayMs = 300;
    stub.set(QStringLiteral("/a"), slow);
    stub.set(QStringLiteral("/b"), slow);
    answers = { stub.url(QStringLiteral("/a")), stub.url(QStringLiteral("/b")), stub.url(QStringLiteral("/a")),
                stub.url(QStringLiteral("/b")), stub.url(QStringLiteral("/a")), stub.url(QStringLiteral("/b")) };
    auto pool = makePool();
    test::await(pool->discoverInBackground());
    const int before = stub.targets().size();
    EXPECT_EQ(test::await(pool->raceDownload(QString())).url, stub.url(QStringLiteral("/a")));
    EXPECT_EQ(stub.targets().size(), before + 1);
    // The winner's promotion writes the record in the background.
    test::spin(std::chrono::milliseconds(300));
}

/// A session that ends while its race runs takes the pool with it: the
/// download still answers its caller, and nothing touches the pool again
/// (the sanitizer build catches a use of the freed pool).
TEST_F(SubscribeUrlPoolTest, APoolGoneWhileItsRaceRunsStillAnswersTheCaller)
{
    HttpStub stub;
    StubReply slow;
    slow.body = plainConfig();
    slow.headDelayMs = 300;
    stub.set(QStringLiteral("/a"), slow);
    answers = QStringList(8, stub.url(QStringLiteral("/a")));
    auto pool = makePool();
    test::await(pool->discoverInBackground());
    std::optional<SubscribeDownloadResult> answered;
    auto race = [](SubscribeUrlPool* racing, std::optional<SubscribeDownloadResult>* into) -> QCoro::Task<> {
        SubscribeDownloadResult result = co_await racing->raceDownload(QString());
        *into = std::move(result);
    }(pool.get(), &answered);
    test::spin(std::chrono::milliseconds(50));
    pool.reset();
    test::await(std::move(race));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->url, stub.url(QStringLiteral("/a")));
    test::spin(std::chrono::milliseconds(100));
}

TEST_F(SubscribeUrlPoolTest, SerialDownloadDemotesFailuresAndClearAllForgetsEverything)
{
    HttpStub stub;
    StubReply gone;
    gone.status = 503;
    stub.set(QStringLiteral("/a"), gone);
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/b"), good);
    const QString a = stub.url(QStringLiteral("/a"));
    const QString b = stub.url(QStringLiteral("/b"));
    answers = { a, b, a, b, a, b, a, b };
    auto pool = makePool();
    auto older = makePool();
    EXPECT_EQ(test::await(pool->serialDownload(std::nullopt)).url, b);
    EXPECT_TRUE(test::waitUntil([&] { return pool->urls() == QStringList { b, a }; }));

    test::await(pool->clearAll());
    EXPECT_FALSE(pool->hasUrls());
    EXPECT_FALSE(prefs->getString(QString::fromLatin1(SubscribeUrlPool::kRecordKey)));
    // A pool from before the clear can no longer write the record.
    older->adoptSubscription(a);
    test::await(older->reportContentInvalid(a));
    answers = { a };
    test::await(older->discoverInBackground());
    EXPECT_FALSE(prefs->getString(QString::fromLatin1(SubscribeUrlPool::kRecordKey)));
}
