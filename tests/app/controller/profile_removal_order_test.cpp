// A profile's files go only once the stored configuration no longer names
// it: a process killed at the moment a body is deleted must leave a
// configuration whose current profile still has its body.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "app/import/board_profile_import_service.h"
#include "app/import/import_services.h"
#include "common/json.h"
#include "common/security/encrypted_profile_io.h"
#include "common/storage/profile_paths.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "subscription/import_fixture.h"
#include "support/async_test.h"

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ProfileRemoval : public ControllerFixture {
protected:
    /// What the preferences file holds now: the current profile id and the
    /// listed ids, as a start after a kill would read them.
    struct OnDisk {
        std::optional<QString> current;
        QStringList ids;
    };
    OnDisk onDisk() const
    {
        QFile file(home + QStringLiteral("/shared_preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const Json prefs = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!prefs.is_object() || !prefs.contains("config") || !prefs.at("config").is_string())
            return {};
        const Json config = Json::parse(prefs.at("config").get<std::string>(), nullptr, false);
        OnDisk found;
        if (config.contains("currentProfileId") && config.at("currentProfileId").is_string())
            found.current = QString::fromStdString(config.at("currentProfileId").get<std::string>());
        for (const Json& profile : config.value("profiles", Json::array()))
            found.ids.append(QString::fromStdString(profile.value("id", std::string())));
        return found;
    }
    /// Waits for the body of id to be deleted and answers what was on disk at
    /// that moment.
    OnDisk whenBodyGone(const QString& id)
    {
        const QString body = pipeline->profilePath(id);
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(body); }, 30s)) << id.toStdString();
        return onDisk();
    }
    void addStored(const QString& id)
    {
        Profile profile;
        profile.id = id;
        holders->get(profilesProvider).setProfile(profile);
        await(EncryptedProfileIo::writeAsBytes(pipeline->profilePath(id), profileYaml()));
    }
};

TEST_F(ProfileRemoval, ADeletedProfileLeavesTheStoredConfigurationBeforeItsFiles)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    addStored(QStringLiteral("2"));
    addStored(QStringLiteral("3"));
    await(controller->savePreferencesNow());
    ASSERT_EQ(onDisk().current, QStringLiteral("1"));
    auto& imports = controller->profileImports();

    // The current one: the next is current on disk, with its body, before
    // the deleted one's body goes.
    imports.deleteProfile(QStringLiteral("1"));
    OnDisk disk = whenBodyGone(QStringLiteral("1"));
    EXPECT_EQ(disk.current, QStringLiteral("2"));
    EXPECT_EQ(disk.ids, (QStringList { "2", "3" }));
    EXPECT_TRUE(QFile::exists(pipeline->profilePath(QStringLiteral("2"))));

    // One that is not current.
    imports.deleteProfile(QStringLiteral("3"));
    disk = whenBodyGone(QStringLiteral("3"));
    EXPECT_EQ(disk.current, QStringLiteral("2"));
    EXPECT_EQ(disk.ids, QStringList { "2" });
}

TEST_F(ProfileRemoval, AFreshImportIsStoredBeforeTheOldBodyGoes)
{
    useFreeMixedPort();
    services.updateGroups = [this]() -> QCoro::Task<> {
        const QList<Group> groups = co_await core->getProxiesGroups();
        holders->get(groupsProvider).setValue(groups);
    };
    makeController();
    SubscriptionPanel panel;
    panel.preset(QStringLiteral("t1"), "nodes");
    BoardProfileImportService service(test::importServicesOver(importServicesFor(*controller)));
    ASSERT_TRUE(await(service.importSubscription(panel.url(QStringLiteral("t1")), {}, {})).success);
    const QString first = holders->get(currentProfileIdProvider).state().value_or(QString());
    ASSERT_FALSE(first.isEmpty());

    // The new import switches to its own profile and removes the old one.
    panel.preset(QStringLiteral("t1"), "changed");
    auto second = service.importSubscription(panel.url(QStringLiteral("t1")), {}, {});
    const OnDisk disk = whenBodyGone(first);
    const std::optional<QString> now = holders->get(currentProfileIdProvider).state();
    ASSERT_TRUE(now && *now != first);
    EXPECT_EQ(disk.current, now);
    EXPECT_EQ(disk.ids, QStringList { *now });
    EXPECT_TRUE(QFile::exists(pipeline->profilePath(*now)));
    EXPECT_TRUE(await(std::move(second)).success);
}

} // namespace
