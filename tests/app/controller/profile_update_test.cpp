// Refreshing profiles against the stand-in panel and core: unchanged content
// keeps the running core, changed content is applied, content the core
// refuses is rolled back; refreshes of one profile do not interleave; a
// profile deleted during its download leaves no body; automatic refreshes
// on a settable clock.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "common/async/detached_task.h"
#include "common/security/encrypted_profile_io.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ProfileUpdate : public ControllerFixture {
protected:
    void setUrl(const QString& id, const QString& url)
    {
        holders->get(profilesProvider).updateProfile(id, [&](const Profile& p) {
            return p.copyWith([&](Profile& c) { c.url = url; });
        });
    }
    Profile stored(const QString& id) const { return *getProfile(holders->get(profilesProvider).state(), id); }
    QString body(const QString& id) const { return await(EncryptedProfileIo::readAsString(pipeline->profilePath(id))); }
    void addProfile(const QString& id, const QString& url)
    {
        Profile profile;
        profile.id = id;
        profile.url = url;
        holders->get(profilesProvider).setProfile(profile);
    }
    bool backupLeft(const QString& id) const { return QFile::exists(pipeline->profilePath(id) + ".bak"); }
    std::exception_ptr updateFails(const QString& id)
    {
        try {
            await(controller->profileUpdater().updateProfile(stored(id)));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    SubscriptionPanel panel;
};

TEST_F(ProfileUpdate, RefreshKeepsAppliesOrRollsBack)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    setUrl(QStringLiteral("1"), panel.url(QStringLiteral("t1")));
    makeController();
    await(controller->applyProfile(true));
    ASSERT_TRUE(core->isInit());
    LogCapture logs;

    // New content: stored with the provider's figures and applied.
    panel.set(QStringLiteral("t1"), Json { { "preset", "nodes" }, { "userInfo", "upload=1; total=99; expire=7" } });
    int runs = core->clashInterface().setupRuns();
    EXPECT_EQ(updateFails(QStringLiteral("1")), nullptr);
    EXPECT_GT(core->clashInterface().setupRuns(), runs);
    EXPECT_TRUE(body(QStringLiteral("1")).contains("Node 2"));
    ASSERT_TRUE(stored(QStringLiteral("1")).subscriptionInfo);
    EXPECT_EQ(stored(QStringLiteral("1")).subscriptionInfo->total, 99);
    EXPECT_TRUE(stored(QStringLiteral("1")).lastUpdateDate);
    EXPECT_FALSE(backupLeft(QStringLiteral("1")));

    // The same content again: the record is refreshed, the core is not touched.
    const auto service = core->clashInterface().coreService();
    runs = core->clashInterface().setupRuns();
    const auto firstDate = stored(QStringLiteral("1")).lastUpdateDate;
    spin(5ms);
    EXPECT_EQ(updateFails(QStringLiteral("1")), nullptr);
    EXPECT_EQ(core->clashInterface().setupRuns(), runs);
    EXPECT_EQ(core->clashInterface().coreService(), service);
    EXPECT_NE(stored(QStringLiteral("1")).lastUpdateDate, firstDate);
    EXPECT_EQ(logs.count("[updateProfile] 订阅内容未变(fp="), 1);

    // Changed content reaches the core.
    panel.preset(QStringLiteral("t1"), "changed");
    EXPECT_EQ(updateFails(QStringLiteral("1")), nullptr);
    EXPECT_GT(core->clashInterface().setupRuns(), runs);
    const QString changed = body(QStringLiteral("1"));
    EXPECT_TRUE(changed.contains("Node 3"));

    // Content the core refuses: the previous body is back, applied, reported.
    panel.preset(QStringLiteral("t1"), "core-rejected");
    EXPECT_EQ(updateFails(QStringLiteral("1")), nullptr);
    EXPECT_EQ(body(QStringLiteral("1")), changed);
    EXPECT_TRUE(core->isInit());
    EXPECT_FALSE(backupLeft(QStringLiteral("1")));
    EXPECT_EQ(logs.count("[updateProfile] 新订阅被内核拒绝,换回更新前的版本: "), 1);
    // The detail names the core's error class.
    const auto rejectedReports = [&] {
        return std::count_if(ingest.events.begin(), ingest.events.end(), [](const ReportIngest::Event& e) {
            return e.message == "profile_update_rejected_restored: duplicate_proxy_name";
        });
    };
    EXPECT_TRUE(waitUntil([&] { return rejectedReports() == 1; }, 10s));

    // A failing download or one without nodes changes nothing and fails.
    for (const Json& answer : { Json { { "failStatus", 503 } }, Json { { "failStatus", 0 }, { "preset", "no-nodes" } },
                                Json { { "body", "<html>a page, not a configuration</html>" } } }) {
        panel.set(QStringLiteral("t1"), answer);
        EXPECT_NE(updateFails(QStringLiteral("1")), nullptr) << answer.dump(-1, ' ', true);
        EXPECT_EQ(body(QStringLiteral("1")), changed);
        EXPECT_FALSE(backupLeft(QStringLiteral("1")));
    }
}

TEST_F(ProfileUpdate, ABackupLeftByAnEarlierRunIsNeverRestored)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    setUrl(QStringLiteral("1"), panel.url(QStringLiteral("t1")));
    makeController();
    await(controller->applyProfile(true));
    ASSERT_TRUE(core->isInit());
    // A run that ended without cleaning up left its copy; the body is gone.
    const QString path = pipeline->profilePath(QStringLiteral("1"));
    await(EncryptedProfileIo::writeAsString(path + ".bak", QString::fromUtf8(profileYaml()) + "# stale\n"));
    ASSERT_TRUE(QFile::remove(path));

    panel.preset(QStringLiteral("t1"), "core-rejected");
    EXPECT_NE(updateFails(QStringLiteral("1")), nullptr) << "nothing of this run to go back to";
    EXPECT_FALSE(body(QStringLiteral("1")).contains("# stale"));
    EXPECT_FALSE(backupLeft(QStringLiteral("1")));
}

TEST_F(ProfileUpdate, AProfileThatIsNotCurrentIsStoredNeverApplied)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    addProfile(QStringLiteral("2"), panel.url(QStringLiteral("t2")));
    panel.preset(QStringLiteral("t2"), "nodes");
    makeController();
    EXPECT_EQ(updateFails(QStringLiteral("2")), nullptr);
    EXPECT_TRUE(body(QStringLiteral("2")).contains("Node 2"));
    EXPECT_TRUE(stored(QStringLiteral("2")).lastUpdateDate);
    EXPECT_FALSE(core->isInit());
}

TEST_F(ProfileUpdate, RefreshesOfOneProfileRunOneAfterAnother)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    holders->get(currentProfileIdProvider).setValue(std::nullopt);
    setUrl(QStringLiteral("1"), panel.url(QStringLiteral("t1")));
    panel.set(QStringLiteral("t1"), Json { { "preset", "nodes" }, { "delayMs", 300 } });
    makeController();

    int finished = 0;
    std::vector<std::exception_ptr> failures;
    // Named, so that its captures outlive the coroutines' first suspension.
    auto job = [&]() -> QCoro::Task<> {
        try {
            co_await controller->profileUpdater().updateProfile(stored(QStringLiteral("1")));
        } catch (...) {
            failures.push_back(std::current_exception());
        }
        ++finished;
    };
    for (int i = 0; i < 3; ++i)
        detachTask(job());
    spin(150ms);
    EXPECT_EQ(panel.downloads(QStringLiteral("t1")), 1) << "the second waits for the first";
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }, 15s));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(panel.downloads(QStringLiteral("t1")), 3);
    EXPECT_TRUE(body(QStringLiteral("1")).contains("Node 2"));
    EXPECT_FALSE(backupLeft(QStringLiteral("1")));
}

TEST_F(ProfileUpdate, AProfileDeletedDuringItsDownloadLeavesNoBody)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    addProfile(QStringLiteral("2"), panel.url(QStringLiteral("t2")));
    panel.set(QStringLiteral("t2"), Json { { "preset", "nodes" }, { "delayMs", 400 } });
    makeController();
    LogCapture logs;

    bool done = false;
    // Named, so that its captures outlive the coroutine's first suspension.
    auto job = [&]() -> QCoro::Task<> {
        co_await controller->profileUpdater().updateProfile(stored(QStringLiteral("2")));
        done = true;
    };
    detachTask(job());
    ASSERT_TRUE(waitUntil([&] { return panel.downloads(QStringLiteral("t2")) == 1; }));
    holders->get(profilesProvider).deleteProfileById(QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return done; }, 10s));
    EXPECT_FALSE(QFile::exists(pipeline->profilePath(QStringLiteral("2"))));
    EXPECT_FALSE(backupLeft(QStringLiteral("2")));
    EXPECT_EQ(logs.count("[updateProfile] 下载期间 profile 已被删除"), 1);
}

} // namespace
