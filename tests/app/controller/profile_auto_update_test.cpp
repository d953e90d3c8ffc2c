// Automatic profile refreshes on a settable clock, over a download that a
// test scripts: the 6 hour period, the pause after failures, one run at a
// time, nothing without an address.

#include "controller_fixture.h"

#include "app/profiles/profile_update_port.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/log_capture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Replaces the profile download with a scripted one and lets the tests set the time, so waits of
// hours pass at once. Each run of the updater asks the download for the profiles that are due, and
// the recorded ids show which ones it picked. The download and the updater read the same clock, so
// a refresh is stamped with the time from which the next wait is measured.
class ScriptedDownload : public ProfileUpdatePort {
public:
    QCoro::Task<Profile> update(Profile profile) override
    {
        // Recorded before the gate and the failure, so a download that is held up or fails counts
        // as a call too.
        calls.append(profile.id);
        if (gate) {
            // The local copy keeps the completer alive while this coroutine waits, even if a test
            // replaces the gate.
            auto waiting = gate;
            co_await waiting->future();
        }
        if (failing.contains(profile.id))
            throw std::runtime_error("download failed");
        profile.lastUpdateDate = DateTime::fromQDateTime(clock);
        co_return profile;
    }

    QStringList calls;
    QSet<QString> failing;
    std::shared_ptr<Completer<bool>> gate;
    QDateTime clock;
};

class ProfileAutoUpdate : public ControllerFixture {
protected:
    // The port and the clock are put in place here, before a test calls makeController(). The
    // clock function reads the download's time at each call, so a later advance() reaches the
    // updater.
    ProfileAutoUpdate()
    {
        download->clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        profileUpdate = download;
        now = [this] { return download->clock; };
    }
    void add(const QString& id, const QString& url, std::optional<QDateTime> lastUpdate = std::nullopt,
             bool autoUpdate = true)
    {
        Profile profile;
        profile.id = id;
        profile.url = url;
        profile.autoUpdate = autoUpdate;
        if (lastUpdate)
            profile.lastUpdateDate = DateTime::fromQDateTime(*lastUpdate);
        holders->get(profilesProvider).setProfile(profile);
    }
    // Clears the record first, so the result holds just the ids of this run, in the order they
    // were asked for.
    QStringList runOnce()
    {
        download->calls.clear();
        await(controller->profileUpdater().autoUpdateProfiles());
        return download->calls;
    }
    void advance(std::chrono::minutes by) { download->clock = download->clock.addSecs(by.count() * 60); }

    std::shared_ptr<ScriptedDownload> download = std::make_shared<ScriptedDownload>();
};

TEST_F(ProfileAutoUpdate, PauseAfterFailuresDoublesUpTo360Minutes)
{
    // The pause is 20 minutes doubled for each further failure: the fifth gives 320, the sixth
    // would give 640 and is cut to 360. At 40 failures plain doubling would no longer fit in 32
    // bits, and counts below one mean no pause.
    const std::pair<int, int> table[] = { { 0, 0 },   { 1, 20 },  { 2, 40 },  { 3, 80 },   { 4, 160 },
                                          { 5, 320 }, { 6, 360 }, { 7, 360 }, { 40, 360 }, { -1, 0 } };
    for (const auto& [failures, minutes] : table)
        EXPECT_EQ(ProfileUpdater::failurePause(failures).count(), minutes) << failures;
}

TEST_F(ProfileAutoUpdate, DueProfilesOnlyEverySixHours)
{
    const QDateTime start = download->clock;
    // One minute short of six hours, so not due yet; "old" is at exactly six hours, which already
    // counts as due. "never" has no date and is due at once.
    add("recent", "https://sub.example/a", start.addSecs(-(6 * 3600 - 60)));
    add("old", "https://sub.example/b", start.addSecs(-6 * 3600));
    add("never", "https://sub.example/c");
    add("manual", "https://sub.example/d", std::nullopt, false);
    add("local", "");
    makeController();

    EXPECT_EQ(runOnce(), (QStringList { "old", "never" }));
    // "recent" now reaches six hours, while the other two were stamped by the run a minute ago.
    advance(1min);
    EXPECT_EQ(runOnce(), QStringList { "recent" }) << "the others were refreshed just now";
    EXPECT_TRUE(controller->profileUpdater().autoUpdateFailures().isEmpty())
        << "a profile without address never counts failures";
}

TEST_F(ProfileAutoUpdate, FailuresPauseTheProfile)
{
    add("p", "https://sub.example/p");
    download->failing.insert("p");
    makeController();
    LogCapture logs;

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runOnce(), QStringList { "p" });
        // Moves to the exact end of the pause, 20, 40 and then 80 minutes, where the profile must
        // be due again.
        advance(ProfileUpdater::failurePause(i + 1));
    }
    EXPECT_EQ(logs.count("[订阅自动更新] 失败 3 次,80 分钟后再试: download failed"), 1);
    // Three failures: 80 minutes from the last one.
    download->clock = controller->profileUpdater().autoUpdateFailures().value("p").last;
    advance(79min);
    EXPECT_TRUE(runOnce().isEmpty());
    advance(1min);
    EXPECT_EQ(runOnce(), QStringList { "p" });

    // The run above was failure four; these five bring the count to nine. Steps of 360 minutes
    // cover each pause on the way, the longest being 360.
    for (int i = 4; i < 9; ++i) {
        advance(360min);
        EXPECT_EQ(runOnce(), QStringList { "p" });
    }
    EXPECT_EQ(controller->profileUpdater().autoUpdateFailures().value("p").count, 9);
    advance(359min);
    EXPECT_TRUE(runOnce().isEmpty()) << "the pause stays at 360 minutes";
    advance(1min);
    download->failing.clear();
    // A success removes the failure entry altogether, so a later failure would start again from
    // the first pause.
    EXPECT_EQ(runOnce(), QStringList { "p" });
    EXPECT_FALSE(controller->profileUpdater().autoUpdateFailures().contains("p"));
}

TEST_F(ProfileAutoUpdate, TimesAheadOfAClockSetBackDoNotHoldProfilesBack)
{
    // Recorded while the clock ran a day ahead; the clock has since been set right.
    add("updated", "https://sub.example/u", download->clock.addDays(1));
    add("failing", "https://sub.example/f");
    download->failing.insert("failing");
    makeController();
    EXPECT_EQ(runOnce(), (QStringList { "updated", "failing" }));
    // Both times from the first run now lie a day ahead. Taken as they are, they would hold the
    // profiles back for that day and the normal wait on top.
    download->clock = download->clock.addDays(-1);
    EXPECT_EQ(runOnce(), (QStringList { "updated", "failing" }))
        << "both times lie ahead again, the failure's pause included";
    EXPECT_TRUE(runOnce().isEmpty()) << "waits run from the new times";
}

TEST_F(ProfileAutoUpdate, OneRunAtATime)
{
    add("p", "https://sub.example/p");
    // With the gate in place the first run stops inside its download, which keeps it active while
    // the second is started.
    download->gate = Completer<bool>::create();
    makeController();

    int ended = 0;
    // Named: a coroutine lambda must outlive the coroutine it starts.
    const auto run = [&]() -> QCoro::Task<> {
        co_await controller->profileUpdater().autoUpdateProfiles();
        ++ended;
    };
    for (int i = 0; i < 2; ++i)
        detachTask(run());
    EXPECT_EQ(ended, 1) << "the second call ends at once";
    EXPECT_EQ(download->calls, QStringList { "p" });
    // Releases the first run. The download count stays at one afterwards, so the second call was
    // dropped and not queued.
    download->gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_EQ(download->calls, QStringList { "p" });
}

} // namespace
