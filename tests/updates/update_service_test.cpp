// The update check's rules: versions as the update section writes them, the
// platform entry, brands, forcing in both OSS modes, the signature and the
// wait for the remote configuration; and the notifier's states.

#include "account/config/board_config.h"
#include "common/json.h"
#include "common/log/board_logger.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/raised_exceptions.h"
#include "updates/update_check_notifier.h"
#include "updates/update_check_port.h"
#include "updates/update_service.h"

#include <QObject>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using account::ConfigAccessorState;
using account::UpdateRichConfig;

// Backs each callback of the service with a plain field, so a test plays the remote configuration
// by assignment. The lambdas in sources() capture this: a Section has to outlive the service built
// from it and must not be moved or copied in between, or the service would read the wrong object.
struct Section {
    std::optional<UpdateRichConfig> config;
    int mode = 0;
    QString running = QStringLiteral("1.0.0");
    ConfigAccessorState state = ConfigAccessorState::ready;
    // Holds the callback from the latest subscription only; a second check overwrites the first.
    // It is empty until the service subscribes.
    std::function<void(ConfigAccessorState)> listener;

    UpdateService::Sources sources()
    {
        UpdateService::Sources s;
        s.updateConfig = [this] { return config; };
        s.state = [this] { return state; };
        // The context object is ignored and the returned connection is empty, so nothing can
        // disconnect this listener. It stays callable after the wait has ended or the notifier is
        // gone, which the last test of this file relies on.
        s.onStateChange = [this](QObject*, std::function<void(ConfigAccessorState)> l) {
            listener = std::move(l);
            return QMetaObject::Connection();
        };
        s.ossMode = [this] { return mode; };
        s.currentVersion = [this] { return running; };
        // Bounds how long a check waits while the state is loading. The give-up test really sits
        // through this time, so a larger value slows the suite.
        s.readyWait = std::chrono::milliseconds(200);
        return s;
    }
    void set(const char* json) { config = UpdateRichConfig::fromJson(Json::parse(json)); }
};

/// The warnings the account layer's logger is given.
struct WarningLog : LoggerInterface {
    // Keeps the message texts alone; the error and the third argument are dropped, so a test can
    // count one exact text.
    QStringList warnings;
    void debug(const QString&, const std::optional<LogError>&, const std::optional<QString>&) override { }
    void info(const QString&, const std::optional<LogError>&, const std::optional<QString>&) override { }
    void warning(const QString& message, const std::optional<LogError>&, const std::optional<QString>&) override
    {
        warnings << message;
    }
    void error(const QString&, const std::optional<LogError>&, const std::optional<QString>&) override { }
};

UpdateCheckFailure failureOf(const UpdateService& service)
{
    // Each known failure is an answer: none of them is thrown.
    const UpdateCheckOutcome outcome = await(service.checkForUpdatesWithFallback());
    // The helper returns a value, so the ASSERT macros, which return void, cannot be used here. An
    // outcome without a problem is reported by hand and leaves before the dereference below.
    EXPECT_FALSE(outcome.found) << "a failed check found something";
    if (!outcome.problem) {
        ADD_FAILURE() << "no failure";
        return UpdateCheckFailure::unknown;
    }
    return outcome.problem->failure;
}

/// What a check that must succeed found.
UpdateCheckResult foundBy(const UpdateService& service)
{
    const UpdateCheckOutcome outcome = await(service.checkForUpdatesWithFallback());
    // On failure the caller gets a default result: the test is already marked failed, and its
    // further expectations run on that result instead of an empty optional.
    if (!outcome.found) {
        ADD_FAILURE() << "the check failed: " << (outcome.problem ? outcome.problem->message.toStdString() : "");
        return {};
    }
    return *outcome.found;
}

// Rows pin the rules in pairs. A leading v, full-width digits and dots, a zero-width space and a
// +build part make no difference. A bare "-4" counts as a fourth number, so 1.2.3-4 is newer than
// 1.2.3 and equal to 1.2.3.4. A beta or rc sorts below its release, but "-hotfix" equals it.
// Numbers compare as numbers (1.9 < 1.10), while beta.2 against beta.10 gives no update. The
// twenty-digit version is not offered, and an empty current version is older than 0.0.1.
TEST(UpdateVersions, ComparisonTable)
{
    struct Case {
        const char *current, *latest;
        bool newer;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "1.2.3", "v1.2.3", false },
             { "v1.2.3", "1.2.3", false },
             { "1.2.3", "V 1.2.3", false },
             { "1.2.3", "\uFF11\uFF0E\uFF12\uFF0E\uFF13", false },
             { "\uFF11\uFF0E\uFF12\uFF0E\uFF13", "1.2.3", false },
             { "1.2.3", "1.2\u200B.3", false },
             { "1.2.3", "1.2.3+45", false },
             { "1.2.3+45", "1.2.3", false },
             { "1.2.3", "1.2.3-4", true },
             { "1.2.3.4", "1.2.3-4", false },
             { "1.2.3-beta.1", "1.2.3", true },
             { "1.2.2", "1.2.3-beta.1", true },
             { "1.9.9", "2.0.0-rc.1", true },
             { "1.2.3", "1.2.3-hotfix", false },
             { "1.2.3-hotfix", "1.2.3", false },
             { "1.9", "1.10", true },
             { "1.2", "1.2.0", false },
             { "1.2.0", "1.2", false },
             { "1.2.3-beta.2", "1.2.3-beta.10", false },
             { "1.2.3-RC1", "1.2.3-rc1", true },
             { "1.2.3", "1.2.3beta", false },
             { "1.0", "99999999999999999999.0", false },
             { "", "0.0.1", true },
             { "2.4.0", "2.4.0", false },
         }) {
        EXPECT_EQ(UpdateService::isNewerVersion(QString::fromUtf8(c.current), QString::fromUtf8(c.latest)), c.newer)
            << c.current << " -> " << c.latest;
    }
}

TEST(UpdateVersions, OnlyUnparsableTextIsLogged)
{
    LogCapture log;
    // Two empty texts are no update and no log line; only text that is there but cannot be read is
    // worth a warning.
    EXPECT_FALSE(UpdateService::isNewerVersion("", ""));
    EXPECT_EQ(log.count("版本号无法解析"), 0);
    EXPECT_FALSE(UpdateService::isNewerVersion("0", "abc"));
    // The line marks each side on its own: latest comes first as unreadable, current follows as
    // ok.
    EXPECT_EQ(log.count("[update] 版本号无法解析,本次比较可能失真: latest=\"abc\"(不可解析) current=\"0\"(ok)"), 1);
}

TEST(UpdateServiceCheck, PlatformKeysBrandsAndForcing)
{
    Section section;
    // One service serves all the cases below, which works because the sources are asked again at
    // each check. The expectations need a platform whose entry is "linux".
    UpdateService service(section.sources());

    section.config.reset();
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::noUpdateConfig);
    section.set(R"({"latest": {}})");
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::noUpdateConfig);
    // An entry for another platform is noPlatformInfo, whereas the empty "latest" above counts as
    // no update section at all.
    section.set(R"({"latest": {"macos": {"version": "2.0.0"}}})");
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::noPlatformInfo);
    // A download address without a version is no usable entry.
    section.set(R"({"latest": {"linux": {"url": "https://x.test/a.deb"}}})");
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::noPlatformInfo);
    // Mode 0 is not in the list, so the whole section is treated as absent: the failure is
    // noUpdateConfig although the linux entry is complete.
    section.set(R"({"latest": {"linux": {"version": "2.0.0"}}, "only_for": ["other"]})");
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::noUpdateConfig);

    // The platform key is matched without its surrounding spaces and without regard to case, and
    // an empty "only_for" shuts nobody out.
    section.set(R"({"latest": {" Linux ": {"version": "2.0.0", "url": "https://x.test/a.deb", "sha256": "ab"}},
                    "changelog": "Fixes", "only_for": []})");
    UpdateCheckResult found = foundBy(service);
    EXPECT_TRUE(found.hasUpdate);
    EXPECT_FALSE(found.forceUpdate);
    EXPECT_EQ(found.latestVersion, "2.0.0");
    EXPECT_EQ(found.updateUrl, "https://x.test/a.deb");
    EXPECT_EQ(found.sha256, std::optional<QString>("ab"));
    EXPECT_EQ(found.releaseNotes, "Fixes");

    // Running 1.0.0, latest 1.2.0, minimum 1.1.0, force false.
    struct Force {
        int mode;
        const char* onlyFor;
        bool forced;
    };
    // The running 1.0.0 lies below the minimum 1.1.0 in all three rows, so only the mode and the
    // list decide. Mode 0 is forced even with an empty list. Mode 1 is forced only when the list
    // names it, here as "zuvi"; with an empty list the update is still found but stays optional.
    for (const Force& c : { Force { 0, "[]", true }, Force { 1, "[]", false }, Force { 1, "[\"zuvi\"]", true } }) {
        section.mode = c.mode;
        section.set(
            QStringLiteral(R"({"latest": {"linux": {"version": "1.2.0"}}, "min_version": "1.1.0", "only_for": %1})")
                .arg(c.onlyFor)
                .toUtf8());
        EXPECT_EQ(foundBy(service).forceUpdate, c.forced) << c.mode << c.onlyFor;
    }
    section.mode = 0;
    // The entry's own flag forces without any minimum version.
    section.set(R"({"latest": {"linux": {"version": "1.2.0", "force": true}}})");
    EXPECT_TRUE(foundBy(service).forceUpdate);
    // Running the latest version already leaves nothing to install, so the flag that is still set
    // must not force.
    section.running = "1.2.0";
    EXPECT_FALSE(foundBy(service).forceUpdate);
}

TEST(UpdateServiceCheck, AMinimumAboveTheLatestChangesNothing)
{
    Section section;
    section.running = "1.2.0";
    // 1.2.0 is below the minimum 1.3.0, yet the latest on offer is 1.2.0 as well. Forcing here
    // would lock the user out with no version to move to.
    section.set(R"({"latest": {"linux": {"version": "1.2.0"}}, "min_version": "1.3.0"})");
    // The temporary service lives until the end of this full expression, and foundBy has awaited
    // the check by then.
    const UpdateCheckResult found = foundBy(UpdateService(section.sources()));
    EXPECT_FALSE(found.hasUpdate);
    EXPECT_FALSE(found.forceUpdate);
}

TEST(UpdateServiceCheck, WaitsForTheConfigurationAndGivesUp)
{
    Section section;
    section.state = ConfigAccessorState::loading;
    section.set(R"({"latest": {"linux": {"version": "2.0.0"}}})");
    UpdateService service(section.sources());
    // Nobody calls the listener here, so the check runs into readyWait and ends as configNotReady.
    EXPECT_EQ(failureOf(service), UpdateCheckFailure::configNotReady);

    // The task runs up to its wait as soon as it is called, so it has subscribed before the next
    // line. The listener must then be fired within the 200 ms.
    auto check = service.checkForUpdatesWithFallback();
    ASSERT_TRUE(section.listener);
    // A report of loading must not end the wait. section.state stays loading throughout, so the
    // check succeeds on the state handed to the listener.
    section.listener(ConfigAccessorState::loading);
    section.listener(ConfigAccessorState::ready);
    const UpdateCheckOutcome late = await(std::move(check));
    EXPECT_TRUE(late.found && late.found->hasUpdate);
}

TEST(UpdateServiceCheck, SignatureAndSkipRule)
{
    Section section;
    UpdateService service(section.sources());
    section.config.reset();
    EXPECT_EQ(service.autoCheckSignature(), QString());
    section.set(R"({"latest": {"win64": {"version": "2.4.0"}}})");
    EXPECT_EQ(service.autoCheckSignature(), QString());
    section.set(R"({"latest": {"linux": {"version": "2.4.0"}}})");
    // The parts are mode, latest version, force flag and minimum version. The bar at the end stays
    // even when there is no minimum. Without a section or a platform entry the signature is empty.
    EXPECT_EQ(service.autoCheckSignature(), "0|2.4.0|false|");
    section.mode = 1;
    section.set(R"({"latest": {"linux": {"version": "2.4.0", "force": true}}, "min_version": "2.1.0"})");
    EXPECT_EQ(service.autoCheckSignature(), "1|2.4.0|true|2.1.0");

    constexpr qint64 minute = 60'000;
    constexpr qint64 sixHours = 21'600'000;
    // Far enough from zero that the earlier times stay positive. The product is 2,160,000,000,
    // which no longer fits a 32-bit int.
    const qint64 now = 100 * sixHours;
    // After a failure the last check counts 5.5 h old: 29 min later it is
    // still inside the window, 31 min later it is not.
    const qint64 failedAt = now - 19'800'000;
    // The signatures in first and fourth place are equal, so time decides: 330 + 29 = 359 minutes
    // is under the 360 of the window, 330 + 31 = 361 is over.
    EXPECT_TRUE(shouldSkipAutoCheck("s", failedAt, now + 29 * minute, "s", sixHours));
    EXPECT_FALSE(shouldSkipAutoCheck("s", failedAt, now + 31 * minute, "s", sixHours));
    // Equal but empty signatures do not skip, even right after a check; a changed signature does
    // not either.
    EXPECT_FALSE(shouldSkipAutoCheck("", now, now, "", sixHours));
    EXPECT_FALSE(shouldSkipAutoCheck("s", now, now, "t", sixHours));
}

TEST(UpdateCheckNotifierStates, CheckingDoneFailedAndBackAgain)
{
    Section section;
    auto service = std::make_shared<const UpdateService>(section.sources());
    UpdateCheckNotifier notifier(service);
    QList<UpdateCheckState> published;
    // Records each published state in order, since the intermediate ones are gone by the time the
    // check has been awaited.
    notifier.setListener([&](const UpdateCheckState& s) { published << s; });
    EXPECT_FALSE(notifier.state().hasUpdate);
    EXPECT_FALSE(notifier.state().failureReason);

    section.set(R"({"latest": {"linux": {"version": "2.0.0", "url": "https://x.test/a.deb", "sha256": " AB "}},
                    "changelog": "Notes"})");
    await(notifier.checkForUpdates());
    // Fatal, because at(1) below would read out of range on a shorter list.
    ASSERT_GE(published.size(), 3);
    EXPECT_TRUE(published.first().isChecking);
    EXPECT_EQ(published.at(1).currentVersion, std::optional<QString>("1.0.0"));
    const UpdateCheckState done = notifier.state();
    EXPECT_FALSE(done.isChecking);
    EXPECT_TRUE(done.hasUpdate);
    // The digest is handed on exactly as written, spaces and case included; whoever compares it
    // has to normalise it.
    EXPECT_EQ(done.expectedSha256, std::optional<QString>(" AB "));
    EXPECT_EQ(done.releaseNotes, std::optional<QString>("Notes"));

    // A failure keeps the last result's fields but offers nothing. A build
    // without an update section is an ordinary one: logged, never unwound.
    section.config.reset();
    {
        const auto log = std::make_shared<WarningLog>();
        // Installed around this one check and taken out before the counts are read, so the
        // warnings belong to this check alone.
        BoardLogger::setInstance(log);
        const RaisedExceptions raised;
        await(notifier.checkForUpdates());
        BoardLogger::setInstance(nullptr);
        EXPECT_EQ(raised.count(), 0);
        EXPECT_EQ(log->warnings.count(QStringLiteral("[update_check_provider] 检查更新失败 "
                                                     "(UpdateCheckFailure.noUpdateConfig): OSS 配置已加载但不包含 "
                                                     "update 字段")),
                  1)
            << log->warnings.join(u'\n').toStdString();
    }
    EXPECT_EQ(notifier.state().failureReason, UpdateCheckFailure::noUpdateConfig);
    // The old version and address are still filled in below, so a reader must go by hasUpdate and
    // not by the presence of an address.
    EXPECT_FALSE(notifier.state().hasUpdate);
    EXPECT_EQ(notifier.state().latestVersion, std::optional<QString>("2.0.0"));
    EXPECT_EQ(notifier.state().updateUrl, std::optional<QString>("https://x.test/a.deb"));
    ASSERT_TRUE(notifier.state().error);

    // A success clears the failure; no digest stays none.
    section.set(R"({"latest": {"linux": {"version": "2.1.0"}}})");
    await(notifier.checkForUpdates());
    EXPECT_FALSE(notifier.state().failureReason);
    EXPECT_FALSE(notifier.state().error);
    // The " AB " of the earlier result must not survive: it would be compared with the file of
    // another version.
    EXPECT_FALSE(notifier.state().expectedSha256);
}

TEST(UpdateCheckNotifierStates, AnUninitialisedFacadeIsAnUnknownFailure)
{
    // Only the version source is set; the others are empty functions. The check must end as a
    // failure in the state rather than throw out of the await.
    UpdateService::Sources sources;
    sources.currentVersion = [] { return QStringLiteral("1.0.0"); };
    UpdateCheckNotifier notifier(std::make_shared<const UpdateService>(sources));
    await(notifier.checkForUpdates());
    EXPECT_EQ(notifier.state().failureReason, UpdateCheckFailure::unknown);
    EXPECT_FALSE(notifier.state().forceUpdate);
    ASSERT_TRUE(notifier.state().error);
    // The text for the user must not carry the internal hint that names the call.
    EXPECT_FALSE(notifier.state().error->contains("initialize()"));
}

TEST(UpdateCheckNotifierStates, ACheckThatOutlivesItsNotifierPublishesNothing)
{
    Section section;
    section.state = ConfigAccessorState::loading;
    section.set(R"({"latest": {"linux": {"version": "2.0.0"}}})");
    // The test keeps no pointer to the service, so the running check has to hold on to whatever it
    // still needs once the notifier is destroyed.
    auto notifier = std::make_unique<UpdateCheckNotifier>(std::make_shared<const UpdateService>(section.sources()));
    int heard = 0;
    notifier->setListener([&](const UpdateCheckState&) { ++heard; });
    auto check = notifier->checkForUpdates();
    // States published before the wait are legitimate; only what comes after this count would be
    // wrong.
    const int before = heard;
    notifier.reset();
    // Wakes the waiting check after its owner has gone. It has to end with OwnerGone instead of
    // touching the destroyed notifier.
    section.listener(ConfigAccessorState::ready);
    EXPECT_THROW(await(std::move(check)), OwnerGone);
    EXPECT_EQ(heard, before);
}

} // namespace
} // namespace kestivo::test
