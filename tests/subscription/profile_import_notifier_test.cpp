/*
 * Checks how the import notifier orders, joins, skips, cancels and retries subscription imports.
 * It runs the real import service over in-memory neighbours and a local HTTP stub whose delayed
 * answers keep an import in flight while the test acts. Results are judged from three sides: the
 * returned tasks, the states published through the signal, and the requests and profiles left
 * behind. Recent successes are timed by a clock the test moves by hand, while the stub's delay
 * runs in real time.
 */
#include "app/import/profile_import_notifier.h"
#include "l10n/app_localizations.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/import_fixture.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

using namespace kestivo;
using test::FakeApp;
using test::HttpStub;
using test::StubReply;

namespace {

class ProfileImportNotifierTest : public test::SubscriptionTest {
protected:
    void SetUp() override
    {
        test::SubscriptionTest::SetUp();
        StubReply body;
        body.body = plainConfig();
        // Long enough for a second request, or a cancel after 50 ms, to meet an import that is
        // still waiting for its answer.
        body.headDelayMs = 200;
        stub.set(QStringLiteral("/a"), body);
        stub.set(QStringLiteral("/b"), body);
        service = std::make_unique<BoardProfileImportService>(app.services());
        notifier = std::make_unique<ProfileImportNotifier>(ProfileImportNotifier::Deps {
            .service = service.get(),
            .hasCurrentProfile = [this] { return app.current.has_value(); },
            .now = [this] { return clock; },
        });
        QObject::connect(notifier.get(), &ProfileImportNotifier::stateChanged,
                         [this](const ImportState& s) { states.append(s); });
    }

    // Counts recorded targets that contain the path followed by "?", so it relies on import
    // requests carrying a query.
    int downloads(const QString& path) const { return stub.targets().filter(path + u'?').size(); }

    HttpStub stub;
    FakeApp app;
    std::unique_ptr<BoardProfileImportService> service;
    std::unique_ptr<ProfileImportNotifier> notifier;
    DateTime clock = DateTime::now();
    QList<ImportState> states;
};

} // namespace

TEST_F(ProfileImportNotifierTest, SameAddressJoinsAndARecentSuccessIsSkipped)
{
    const QString a = stub.url(QStringLiteral("/a"));
    auto first = notifier->importSubscription(a);
    // Started while the first is still in flight. Both succeed with one download, so the second
    // call shares the running import.
    auto second = notifier->importSubscription(a);
    EXPECT_TRUE(test::await(std::move(first)));
    EXPECT_TRUE(test::await(std::move(second)));
    EXPECT_EQ(downloads(QStringLiteral("/a")), 1);
    EXPECT_EQ(notifier->state().status, ImportStatus::success);
    EXPECT_FALSE(notifier->state().isImporting);
    EXPECT_EQ(states.first().status, ImportStatus::downloading);
    EXPECT_TRUE(states.first().isImporting);

    // Nine seconds after the success the call still returns true, but without a download.
    clock = DateTime::fromQDateTime(clock.toQDateTime().addMSecs(9000));
    EXPECT_TRUE(test::await(notifier->importSubscription(a)));
    EXPECT_EQ(downloads(QStringLiteral("/a")), 1);
    // The second argument overrides the skip, so the same moment now gives a second download.
    EXPECT_TRUE(test::await(notifier->importSubscription(a, true)));
    EXPECT_EQ(downloads(QStringLiteral("/a")), 2);
    // Counted from the forced import, 11 s is outside the window, so the address is downloaded
    // again.
    clock = DateTime::fromQDateTime(clock.toQDateTime().addMSecs(11000));
    EXPECT_TRUE(test::await(notifier->importSubscription(a)));
    EXPECT_EQ(downloads(QStringLiteral("/a")), 3);
}

TEST_F(ProfileImportNotifierTest, AnotherAddressWaitsForTheRunningImport)
{
    auto first = notifier->importSubscription(stub.url(QStringLiteral("/a")));
    auto second = notifier->importSubscription(stub.url(QStringLiteral("/b")));
    // The later import is awaited first on purpose: the order must come from the notifier, not
    // from the order in which the test waits.
    EXPECT_TRUE(test::await(std::move(second)));
    EXPECT_TRUE(test::await(std::move(first)));
    ASSERT_EQ(stub.targets().size(), 2);
    EXPECT_TRUE(stub.targets().first().startsWith(QStringLiteral("/a?")));
    EXPECT_EQ(notifier->state().currentUrl, stub.url(QStringLiteral("/b")));
    // The fake app appends a profile with an unknown id, so a single entry means that the first
    // import's profile was replaced or removed.
    ASSERT_EQ(app.profiles.size(), 1);
    EXPECT_EQ(app.profiles.first().url, stub.url(QStringLiteral("/b")));
}

TEST_F(ProfileImportNotifierTest, CancelResetsAtOnceAndTheNextImportWaitsForTheCancelledOne)
{
    auto first = notifier->importSubscription(stub.url(QStringLiteral("/a")));
    test::spin(std::chrono::milliseconds(50));
    notifier->cancelImport();
    // Compared before the event loop runs again, so the reset has to happen inside the cancel
    // call.
    EXPECT_EQ(notifier->state(), ImportState {});
    // Marks how many states were published up to the cancel; the loop below examines those that
    // came later.
    const int published = states.size();
    auto next = notifier->importSubscription(stub.url(QStringLiteral("/b")));
    EXPECT_FALSE(test::await(std::move(first)));
    EXPECT_TRUE(test::await(std::move(next)));
    // The cancelled import published nothing more and added nothing.
    for (int i = published; i < states.size(); ++i)
        EXPECT_EQ(states.at(i).currentUrl, stub.url(QStringLiteral("/b")));
    ASSERT_EQ(app.profiles.size(), 1);
    EXPECT_EQ(app.profiles.first().url, stub.url(QStringLiteral("/b")));
}

TEST_F(ProfileImportNotifierTest, FailureIsPublishedAndRetryNeedsAnAddress)
{
    // With no earlier address, a retry fails without sending a request.
    EXPECT_FALSE(test::await(notifier->retryLastImport()));
    EXPECT_TRUE(stub.targets().isEmpty());
    // The stub has no reply scripted for this path, so the download fails.
    EXPECT_FALSE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/missing")))));
    EXPECT_EQ(notifier->state().status, ImportStatus::failed);
    ASSERT_TRUE(notifier->state().lastResult);
    EXPECT_EQ(notifier->state().lastResult->message, AppLocalizations::englishText(QStringLiteral("impErrDownload")));
    EXPECT_FALSE(notifier->state().lastSuccessTime);
    EXPECT_FALSE(test::await(notifier->retryLastImport()));
    // One request from the import and one from the retry, which shows that the retry reuses the
    // failed address and really downloads.
    EXPECT_EQ(stub.targets().size(), 2);
}

TEST_F(ProfileImportNotifierTest, ImportWaitingWhenTheUserSignsOutNeverStarts)
{
    auto first = notifier->importSubscription(stub.url(QStringLiteral("/a")));
    auto waiting = notifier->importSubscription(stub.url(QStringLiteral("/b")));
    // At 50 ms the first import is held by the stub's 200 ms delay and the second is still queued
    // behind it.
    test::spin(std::chrono::milliseconds(50));
    notifier->cancelImport();
    EXPECT_FALSE(test::await(std::move(waiting)));
    EXPECT_FALSE(test::await(std::move(first)));
    // Unlike an import requested after a cancel, one already queued is dropped before it contacts
    // the server.
    EXPECT_EQ(downloads(QStringLiteral("/b")), 0);
    EXPECT_TRUE(app.profiles.isEmpty());
    EXPECT_EQ(notifier->state(), ImportState {});

    // A request made after the sign-out goes ahead.
    EXPECT_TRUE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/b")))));
    // The cancel applies to requests made before it and does not block the notifier for good.
    ASSERT_EQ(app.profiles.size(), 1);
}
