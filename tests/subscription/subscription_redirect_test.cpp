// Redirects a subscription server may answer with: to a local file, round
// in a loop, or on to another server.

#include "subscription/downloader_fixture.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

#include <QTemporaryFile>

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

using SubscriptionRedirectTest = test::DownloaderFixture;

StubReply redirectTo(const QByteArray& location)
{
    StubReply reply;
    reply.status = 302;
    reply.headers = { { "location", location } };
    return reply;
}

} // namespace

TEST_F(SubscriptionRedirectTest, AFileIsNeverReadAndAnotherServerIsFollowed)
{
    HttpStub stub;
    HttpStub other;
    StubReply plain;
    plain.body = plainConfig();
    other.set(QStringLiteral("/b"), plain);
    QTemporaryFile local;
    ASSERT_TRUE(local.open());
    local.write(plainConfig());
    local.flush();
    stub.set(QStringLiteral("/file"), redirectTo("file://" + local.fileName().toUtf8()));
    stub.set(QStringLiteral("/other"), redirectTo(other.url(QStringLiteral("/b")).toUtf8()));

    const QStringList before = storedProfiles();
    EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(stub.url(QStringLiteral("/file")), false,
                                                                     std::nullopt, std::nullopt)),
              QStringLiteral("Exception: HTTP请求失败: HTTP 302"));
    EXPECT_EQ(storedProfiles(), before);

    const QString address = stub.url(QStringLiteral("/other"));
    const Profile moved
        = test::await(SubscriptionDownloader::downloadSubscription(address, false, std::nullopt, std::nullopt));
    EXPECT_EQ(moved.url, address) << "the profile keeps the address it was given";
    EXPECT_EQ(other.targets(), QStringList { QStringLiteral("/b") });
}

TEST_F(SubscriptionRedirectTest, ARedirectLoopIsARefusedAnswerNotABrokenConnection)
{
    HttpStub stub;
    stub.set(QStringLiteral("/loop"), redirectTo("/loop?token=sekret"));
    // A broken connection is tried again directly; a server that keeps
    // redirecting answers the same each time, so one round of redirects is
    // all it gets, and the text names its answer.
    EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(stub.url(QStringLiteral("/loop")), false,
                                                                     std::nullopt, std::nullopt)),
              QStringLiteral("Exception: HTTP请求失败: HTTP 302"));
    const int oneRound = int(stub.targets().size());
    EXPECT_GT(oneRound, 1);
    // Qt follows at most 50 redirects (51 requests), and may send a request
    // again on a kept connection the server closed meanwhile; a second round
    // would be twice that.
    EXPECT_LT(oneRound, 2 * 51) << "one round of redirects only";
}
