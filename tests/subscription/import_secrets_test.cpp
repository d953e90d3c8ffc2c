// The subscription address carries the account's token: whatever a server
// answers, the token reaches neither the log, nor the texts the user is
// shown, nor the issue reports.

#include "app/import/board_profile_import_service.h"
#include "common/log/board_logger.h"
#include "common/log/console_logger.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/import_fixture.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

constexpr const char* kToken = "Tq7cSecretTokenZ91x";

// Collects every log line at debug level while imports run against a scripted server. The
// downloader's timeouts, its core port hook and the logger are static, so all three are set here
// and put back in TearDown.
class ImportSecretsTest : public test::SubscriptionTest {
protected:
    void SetUp() override
    {
        test::SubscriptionTest::SetUp();
        SubscriptionDownloader::timings() = { std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
                                              std::chrono::milliseconds(3000), std::chrono::milliseconds(20) };
        // Saved before the next line clears it; with the hook empty, no running core's port is
        // offered to the downloader.
        savedCorePort = SubscriptionDownloader::runningCoreProxyPort;
        SubscriptionDownloader::runningCoreProxyPort = {};
        BoardLogger::setInstance(
            std::make_shared<ConsoleLogger>(LoggerLevel::debug, [this](const QString& line) { logs.append(line); }));
    }
    void TearDown() override
    {
        // The logger from SetUp writes into this fixture's logs through a captured pointer, so it
        // must be replaced before the fixture is destroyed.
        BoardLogger::setInstance(std::make_shared<ConsoleLogger>());
        SubscriptionDownloader::timings() = {};
        SubscriptionDownloader::runningCoreProxyPort = savedCorePort;
        test::SubscriptionTest::TearDown();
    }

    std::function<std::optional<int>()> savedCorePort;
    QStringList logs;
};

} // namespace

TEST_F(ImportSecretsTest, NoAnswerBringsTheTokenIntoLogsMessagesOrReports)
{
    HttpStub stub;
    struct Answer {
        const char* path;
        StubReply reply;
    };
    auto reply = [](int status, QByteArray body) {
        StubReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    StubReply cut = reply(200, plainConfig());
    // The head announces the whole configuration but only 30 bytes arrive, so the download breaks
    // off midway.
    cut.cutAfterBytes = 30;
    StubReply dropped;
    dropped.drop = true;
    StubReply loop = reply(302, {});
    // The redirect leads back to its own path, so following it never reaches a final answer. It
    // also makes the server itself send the token, in a header.
    loop.headers = { { "location", QByteArray("/loop?token=") + kToken } };
    const QList<Answer> answers {
        { "/html", reply(403, "<html><body>Forbidden for token</body></html>") },
        { "/token", reply(403, "invalid token") },
        { "/server", reply(500, "oops") },
        { "/links", reply(200, shareLinks()) },
        { "/internal", reply(200, internalOnlyConfig()) },
        { "/cut", cut },
        { "/dropped", dropped },
        { "/loop", loop },
    };
    for (const Answer& a : answers)
        stub.set(QString::fromLatin1(a.path), a.reply);

    for (const Answer& a : answers) {
        // The token is tried as a query and as a path segment. For /html, the first form gets the
        // scripted 403. The second asks for a path with no entry and gets the stub's 404, which
        // puts the token into a failing path as well.
        for (const QString& address :
             { stub.url(QString::fromLatin1(a.path)) + QStringLiteral("?token=") + QLatin1String(kToken),
               stub.url(QString::fromLatin1(a.path)) + u'/' + QLatin1String(kToken) }) {
            // A fresh application for each address, so reports from one import can't be mistaken
            // for those of another.
            test::FakeApp app;
            BoardProfileImportService service(app.services());
            QStringList progress;
            const ImportResult result = test::await(service.importSubscription(
                address, {}, [&](ImportStatus, const QString& message) { progress.append(message); }));
            SCOPED_TRACE(a.path);
            EXPECT_FALSE(result.success);
            EXPECT_FALSE(result.message.value_or(QString()).contains(QLatin1String(kToken)))
                << result.message.value_or(QString()).toStdString();
            EXPECT_FALSE(progress.join(u'\n').contains(QLatin1String(kToken)));
            EXPECT_FALSE(app.reports.join(u'\n').contains(QLatin1String(kToken)));
        }
    }
    // The requests must outnumber the scripted answers; otherwise the imports could have failed
    // without reaching the server, and the checks above would prove little.
    EXPECT_GT(stub.targets().size(), answers.size());
    // Without this check, an unconnected logger would leave the list empty and the search for the
    // token would pass for nothing.
    EXPECT_FALSE(logs.filter(QStringLiteral("导入失败: ")).isEmpty()) << "the log is read";
    const QStringList leaked = logs.filter(QLatin1String(kToken));
    EXPECT_TRUE(leaked.isEmpty()) << leaked.join(u'\n').toStdString();
}
