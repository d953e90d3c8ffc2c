#include "app/boot/auto_update_check.h"
#include "common/async/completer.h"
#include "common/storage/key_value_store.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

/// The update feature as the check sees it: each check and each dialog waits
/// until the test lets it finish.
class FakeUpdates : public UpdateCheckPort {
public:
    QString autoCheckSignature() override { return signature; }
    QCoro::Task<> checkForUpdates() override
    {
        ++checks;
        checking = Completer<bool>::create();
        const bool ok = co_await checking->future();
        if (!ok)
            throw std::runtime_error("update server unreachable");
    }
    UpdateCheckState state() const override { return outcome; }
    bool canShowDialog() const override { return windowUp; }
    QCoro::Task<> showUpdateDialog(UpdateCheckState shown, bool canDismiss) override
    {
        dialogs.push_back(shown.latestVersion.value_or(QString()));
        dismissible = canDismiss;
        dialog = Completer<bool>::create();
        co_await dialog->future();
    }
    void finishCheck(bool ok = true) { std::exchange(checking, nullptr)->complete(ok); }
    void closeDialog() { std::exchange(dialog, nullptr)->complete(true); }

    QString signature = QStringLiteral("sig-1");
    UpdateCheckState outcome;
    bool windowUp = true;
    int checks = 0;
    QStringList dialogs;
    bool dismissible = true;
    std::shared_ptr<Completer<bool>> checking, dialog;
};

UpdateCheckState update(const char* version, bool forced = false)
{
    UpdateCheckState state;
    state.hasUpdate = true;
    state.latestVersion = QString::fromLatin1(version);
    state.forceUpdate = forced;
    return state;
}

class AutoUpdate : public ::testing::Test {
protected:
    AutoUpdateCheck::Deps deps()
    {
        return { store, updates, [this] { return nowMs; }, [this](const QString& line) { lines << line; } };
    }
    bool printed(const QString& start) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    }

    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.filePath("prefs.json"));
    FakeUpdates updates;
    qint64 nowMs = 1'800'000'000'000;
    QStringList lines;
};

constexpr qint64 kHour = 3'600'000;

} // namespace

TEST(AutoUpdateThrottle, SkipsOnlyWithinTheWindowForTheSameInformation)
{
    struct Case {
        const char* signature;
        qint64 ageMs;
        const char* stored;
        bool skip;
    } const cases[] = {
        { "a", kHour, "a", true },  { "a", 6 * kHour - 1, "a", true }, { "a", 6 * kHour, "a", false },
        { "a", kHour, "b", false }, { "", kHour, "", false },          { "a", -kHour, "a", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldSkipAutoCheck(c.signature, 10 * kHour, 10 * kHour + c.ageMs, c.stored, 6 * kHour), c.skip)
            << c.signature << " " << c.ageMs << " " << c.stored;
}

// A check records when and against what it ran; a second within six hours
// against the same information is skipped, new information checks again,
// and a failed check is due again half an hour later.
TEST_F(AutoUpdate, ThrottlesBySignatureAndRetriesAFailureSooner)
{
    AutoUpdateCheck check(deps());
    check.check();
    updates.finishCheck();
    EXPECT_FALSE(check.running());
    EXPECT_EQ(store->getInt(AutoUpdateCheck::kLastAtKey), nowMs);
    EXPECT_EQ(store->getString(AutoUpdateCheck::kSignatureKey), QStringLiteral("sig-1"));
    EXPECT_TRUE(printed("[Application] 已是最新版本"));

    nowMs += 5 * kHour;
    check.check();
    EXPECT_EQ(updates.checks, 1);
    EXPECT_TRUE(printed("[Application] 节流窗口(6h)内已按同一份更新配置检查过 (lastAt=1800000000000)"));

    updates.signature = QStringLiteral("sig-2");
    updates.outcome.failureReason = UpdateCheckFailure::configNotReady;
    check.check();
    updates.finishCheck();
    EXPECT_EQ(updates.checks, 2);
    EXPECT_TRUE(printed("[Application] 自动检查失败 (UpdateCheckFailure.configNotReady)，不打扰用户"));
    // Kept: the last good check's information.
    EXPECT_EQ(store->getString(AutoUpdateCheck::kSignatureKey), QStringLiteral("sig-1"));
    EXPECT_EQ(store->getInt(AutoUpdateCheck::kLastAtKey), nowMs - 19'800'000);

    // A clock set back: the recorded time lies ahead and is forgotten.
    updates.outcome.failureReason.reset();
    store->setInt(AutoUpdateCheck::kLastAtKey, nowMs + 100 * kHour);
    updates.signature = QStringLiteral("sig-1");
    check.check();
    EXPECT_TRUE(printed("[Application] 上次检查时间在未来(时钟跳变?),重置节流"));
    updates.finishCheck();
    EXPECT_EQ(updates.checks, 3);

    // An error in the check ends the flow and is printed.
    updates.signature = QStringLiteral("sig-3");
    check.check();
    updates.finishCheck(false);
    EXPECT_TRUE(printed("[Application] 自动更新检查异常: update server unreachable"));
    EXPECT_FALSE(check.running());
}

// One flow at a time: a request during a check, or while the update dialog
// is open, runs once after it; a version put off within three days gets no
// dialog unless forced, and a forced update cannot be tapped away.
TEST_F(AutoUpdate, OneFlowAtATimeAndTheUsersDismissalHolds)
{
    AutoUpdateCheck check(deps());
    updates.outcome = update("2.0.0");
    updates.signature.clear(); // no throttle between the runs below
    check.check();
    check.check();
    check.check();
    EXPECT_TRUE(printed("[Application] 更新检查/弹窗进行中，本轮结束后再查一次"));
    updates.finishCheck();
    ASSERT_EQ(updates.dialogs, QStringList { "2.0.0" });
    EXPECT_TRUE(updates.dismissible);
    EXPECT_TRUE(printed("[Application] 发现新版本 v2.0.0，显示更新弹窗"));
    EXPECT_TRUE(check.running()); // the dialog holds the flow
    EXPECT_EQ(updates.checks, 1);
    updates.closeDialog();
    // The pending request runs now, once.
    EXPECT_EQ(updates.checks, 2);

    store->setString(AutoUpdateCheck::kDismissedVersionKey, QStringLiteral("2.0.0"));
    store->setInt(AutoUpdateCheck::kDismissedAtKey, nowMs - 71 * kHour);
    updates.finishCheck();
    EXPECT_TRUE(printed("[Application] 用户已 dismiss v2.0.0，跳过自动弹窗"));
    EXPECT_EQ(updates.dialogs.size(), 1);
    EXPECT_FALSE(check.running());

    // Three days on, or forced, the dialog comes back.
    updates.outcome.forceUpdate = true;
    check.check();
    updates.finishCheck();
    ASSERT_EQ(updates.dialogs.size(), 2);
    EXPECT_FALSE(updates.dismissible);
    updates.closeDialog();
    updates.outcome.forceUpdate = false;
    nowMs += 2 * kHour;
    check.check();
    updates.finishCheck();
    EXPECT_EQ(updates.dialogs.size(), 3);
    updates.closeDialog();

    // No window to show it in: the flow ends without a dialog.
    updates.windowUp = false;
    check.check();
    updates.finishCheck();
    EXPECT_EQ(updates.dialogs.size(), 3);
    EXPECT_FALSE(check.running());
}

// Damaged or hostile throttle values never stop the checks for good: a
// value of the wrong type counts as absent, and a time far in the past or
// the future neither skips the check nor overflows.
TEST_F(AutoUpdate, HostileThrottleValuesStillLetTheCheckRun)
{
    struct Case {
        const char* name;
        Json lastAt;
        Json signature;
    } const cases[] = {
        { "time as text", "1800000000000", "sig-1" },
        { "time as a fraction", 1.8e12, "sig-1" },
        { "time at the bottom of the range", std::numeric_limits<qint64>::min(), "sig-1" },
        { "signature as a number", nowMs, 12 },
        { "signature as a list", nowMs, Json::array({ "sig-1" }) },
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("hostile-%1.json").arg(&c - cases));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const Json stored { { AutoUpdateCheck::kLastAtKey.toStdString(), c.lastAt },
                                { AutoUpdateCheck::kSignatureKey.toStdString(), c.signature } };
            file.write(QByteArray::fromStdString(stored.dump()));
        }
        store = KeyValueStore::open(path);
        updates.checks = 0;
        AutoUpdateCheck check(deps());
        check.check();
        ASSERT_EQ(updates.checks, 1) << c.name;
        updates.finishCheck();
        EXPECT_FALSE(check.running()) << c.name;
        // The good check's record replaces the damaged one.
        EXPECT_EQ(store->getInt(AutoUpdateCheck::kLastAtKey), nowMs) << c.name;
        EXPECT_EQ(store->getString(AutoUpdateCheck::kSignatureKey), QStringLiteral("sig-1")) << c.name;
    }
}

// A put-off version's dialog is held back at most three days either way: a
// damaged time, or one far ahead (a clock set back a long way), holds
// nothing.
TEST_F(AutoUpdate, ADismissalHoldsOnlyNearItsTime)
{
    updates.outcome = update("2.0.0");
    updates.signature.clear();
    struct Case {
        const char* name;
        Json dismissedAt;
        bool dialog;
    } const cases[] = {
        { "an hour ago", nowMs - kHour, false },
        { "a day ahead (clock set back a day)", nowMs + 24 * kHour, false },
        { "a year ahead", nowMs + 24 * 365 * kHour, true },
        { "at the top of the range", std::numeric_limits<qint64>::max(), true },
        { "at the bottom of the range", std::numeric_limits<qint64>::min(), true },
        { "as text", std::to_string(nowMs - kHour), true },
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("dismissed-%1.json").arg(&c - cases));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const Json stored { { AutoUpdateCheck::kDismissedVersionKey.toStdString(), "2.0.0" },
                                { AutoUpdateCheck::kDismissedAtKey.toStdString(), c.dismissedAt } };
            file.write(QByteArray::fromStdString(stored.dump()));
        }
        store = KeyValueStore::open(path);
        updates.dialogs.clear();
        AutoUpdateCheck check(deps());
        check.check();
        updates.finishCheck();
        EXPECT_EQ(updates.dialogs.size(), c.dialog ? 1 : 0) << c.name;
        if (updates.dialog)
            updates.closeDialog();
        EXPECT_FALSE(check.running()) << c.name;
    }
}

// The check outliving its owner writes nothing and calls nothing back.
TEST_F(AutoUpdate, AnOwnerGoneMidCheckEndsTheFlowQuietly)
{
    auto check = std::make_unique<AutoUpdateCheck>(deps());
    check->check();
    check.reset();
    updates.finishCheck();
    EXPECT_FALSE(store->containsKey(AutoUpdateCheck::kLastAtKey));
}

} // namespace kestivo::test
