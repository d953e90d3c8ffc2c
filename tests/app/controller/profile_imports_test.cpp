// Deep-link imports (trust rule, confirmation, nothing fetched before),
// adding and deleting profiles with their files, and the reaction to a
// profile switch.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "app/profiles/deep_link_trust.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/security/encrypted_profile_io.h"
#include "common/storage/profile_paths.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

TEST(DeepLinkTrust, OnlyConfiguredHostsOverAllowedSchemes)
{
    const QStringList panels { "https://panel.example.com", "http://plain.example.net/" };
    const QStringList subscriptions { "https://sub.example.org:8443/api" };
    struct Case {
        const char* address;
        bool trusted;
    };
    const Case cases[] = {
        { "https://panel.example.com/api/v1/client/subscribe?token=t", true },
        { "https://user:pass@panel.example.com:9443/s?token=t", true },
        { "https://sub.example.org/s", true },
        { "http://panel.example.com/s", false }, // listed under https only
        { "http://plain.example.net/s", true }, // listed with plain http
        { "ftp://panel.example.com/s", false },
        { "https://evil.example/s?h=panel.example.com", false },
        { "https://panel.example.com.evil.example/s", false },
        { "not an address", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTrustedPushUrl(c.address, panels, subscriptions), c.trusted) << c.address;
    EXPECT_FALSE(isTrustedPushUrl("https://panel.example.com/s", {}, {})) << "no addresses configured";
    EXPECT_FALSE(pushUrlSchemeAllowed("https:///nohost", panels));
}

class ProfileImport : public ControllerFixture {
protected:
    void trustPanel()
    {
        const QUrl url(panel.url("t"));
        const QString origin = QStringLiteral("http://%1:%2").arg(url.host()).arg(url.port());
        controller->profileImports().setTrustedAddresses({ { origin }, {} });
    }
    QStringList ids() const
    {
        QStringList out;
        for (const Profile& p : holders->get(profilesProvider).state())
            out.append(p.id);
        return out;
    }

    SubscriptionPanel panel;
    QStringList questions;
    std::optional<bool> answer;
};

TEST_F(ProfileImport, ADeepLinkIsImportedOnlyWhenTrustedAndConfirmed)
{
    services.showMessage
        = [this](QString title, QString message, std::optional<QString>, bool) -> QCoro::Task<std::optional<bool>> {
        questions.append(title + "|" + message);
        co_return answer;
    };
    makeController();
    trustPanel();
    panel.preset("t", "nodes");
    LogCapture logs;
    auto& imports = controller->profileImports();

    // Untrusted: neither asked nor fetched.
    await(imports.handleDeepLink("https://elsewhere.example/s?token=t"));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(logs.count("deeplink install-config 拒绝:非自家面板 host"), 1);

    // Declined: asked with the token masked, nothing fetched.
    answer = false;
    await(imports.handleDeepLink(panel.url("t")));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_FALSE(questions[0].contains("token=t")) << questions[0].toStdString();
    spin(100ms);
    EXPECT_EQ(panel.downloads("t"), 0);
    EXPECT_TRUE(ids().isEmpty());

    // Confirmed: imported, without any loading scaffold, and made current.
    answer = true;
    await(imports.handleDeepLink(panel.url("t")));
    ASSERT_TRUE(waitUntil([&] { return ids().size() == 1; }, 10s));
    EXPECT_EQ(global->config().currentProfileId, ids().first());
    EXPECT_EQ(holders->get(currentPageLabelProvider).state(), PageLabel::profiles);
    const QString body = await(EncryptedProfileIo::readAsString(pipeline->profilePath(ids().first())));
    EXPECT_TRUE(body.contains("Node 2"));

    // A second import does not take the current place; a failing one adds
    // nothing and says why.
    panel.preset("u", "changed");
    await(imports.addProfileFormURL(panel.url("u")));
    EXPECT_EQ(ids().size(), 2);
    EXPECT_EQ(global->config().currentProfileId, ids().first());
    panel.set("v", Json { { "failStatus", 500 } });
    questions.clear();
    await(imports.addProfileFormURL(panel.url("v")));
    EXPECT_EQ(ids().size(), 2);
    EXPECT_EQ(questions.size(), 1);
}

TEST_F(ProfileImport, OneQuestionPerDistinctPendingLink)
{
    auto reply = Completer<std::optional<bool>>::create();
    services.showMessage
        = [&](QString, QString message, std::optional<QString>, bool) -> QCoro::Task<std::optional<bool>> {
        questions.append(message);
        const std::optional<bool> given = co_await reply->future();
        co_return given;
    };
    makeController();
    trustPanel();
    auto& imports = controller->profileImports();

    // Ten clicks on one link while its question is open, and one other link.
    for (int i = 0; i < 10; ++i)
        detachTask(imports.handleDeepLink(panel.url("t")));
    detachTask(imports.handleDeepLink(panel.url("u")));
    spin(100ms);
    EXPECT_EQ(questions.size(), 2);

    // Once answered, the same link asks again.
    reply->complete(false);
    spin(100ms);
    reply = Completer<std::optional<bool>>::create();
    detachTask(imports.handleDeepLink(panel.url("t")));
    spin(100ms);
    EXPECT_EQ(questions.size(), 3);
    reply->complete(false);
    spin(100ms);
    EXPECT_EQ(panel.downloads("t"), 0);
}

TEST_F(ProfileImport, DeletingProfilesRemovesTheirFilesAndMovesTheCurrentOne)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    makeController();
    auto& imports = controller->profileImports();
    const ProfilePaths paths(home);
    for (const char* id : { "2", "3" }) {
        Profile p;
        p.id = id;
        holders->get(profilesProvider).setProfile(p);
        await(EncryptedProfileIo::writeAsBytes(paths.profilePath(id), profileYaml()));
    }
    QDir().mkpath(paths.providersDirPath("1") + "/proxies");
    QDir().mkpath(paths.sharedProxyProvidersDir());

    await(controller->updateStatus(true));
    ASSERT_TRUE(runTime());

    // The current one with others left: the first remaining becomes current.
    imports.deleteProfile("1");
    EXPECT_EQ(global->config().currentProfileId, "2");
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(paths.profilePath("1")); }));
    ASSERT_TRUE(waitUntil([&] { return !QDir(paths.providersDirPath("1")).exists(); }));
    EXPECT_TRUE(runTime());

    // One that is not current: the current one and the connection stay.
    imports.deleteProfile("3");
    EXPECT_EQ(global->config().currentProfileId, "2");
    EXPECT_TRUE(runTime());

    // The last one: no current profile, disconnected.
    imports.deleteProfile("2");
    EXPECT_FALSE(global->config().currentProfileId);
    ASSERT_TRUE(waitUntil([&] { return !runTime(); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(paths.profilePath("2")); }));
    EXPECT_TRUE(QDir(paths.sharedProxyProvidersDir()).exists());
}

TEST_F(ProfileImport, FilesOutsideTheProfilesDirectoryAreNeverDeleted)
{
    makeController();
    const ProfilePaths paths(home);
    QDir().mkpath(paths.profilesDir());
    QFile victim(home + "/victim.yaml");
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    QDir().mkpath(paths.sharedProxyProvidersDir());
    for (const char* id : { "../victim", "..", "", "a/../../victim" })
        await(controller->profileImports().clearEffect(id));
    await(controller->profileImports().clearEffect("_shared"));
    EXPECT_TRUE(QFile::exists(home + "/victim.yaml"));
    EXPECT_TRUE(QDir(paths.sharedProxyProvidersDir()).exists());
}

} // namespace
