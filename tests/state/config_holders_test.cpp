#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/profiles.h"
#include "state/managers/app_state_manager.h"
#include "state_fixture.h"
#include "support/manager_services.h"
#include "support/qt_printers.h"

using namespace kestivo;

namespace {

class ConfigHolders : public test::StateFixture {
protected:
    Profile profile(const QString& id, std::optional<QString> label)
    {
        Profile p;
        p.id = id;
        p.label = std::move(label);
        return p;
    }
    QStringList labels()
    {
        QStringList out;
        for (const auto& p : holders->get(profilesProvider).state())
            out.append(p.label.value_or(QStringLiteral("<none>")));
        return out;
    }
};

} // namespace

TEST_F(ConfigHolders, AWriteReachesOnlyTheHoldersOfItsFieldAndTheMirror)
{
    struct Case {
        const char* name;
        std::function<void(HolderContainer&)> write;
        bool changes;
    };
    const QList<Case> cases {
        { "equal app setting",
          [](HolderContainer& h) { h.get(appSettingProvider).updateState([](auto v) { return v; }); }, false },
        { "equal window",
          [](HolderContainer& h) { h.get(windowSettingProvider).updateState([](auto v) { return v; }); }, false },
        { "unknown profile deleted", [](HolderContainer& h) { h.get(profilesProvider).deleteProfileById("x"); },
          false },
        { "unknown profile updated",
          [](HolderContainer& h) { h.get(profilesProvider).updateProfile("x", [](Profile p) { return p; }); }, false },
        { "same current id", [](HolderContainer& h) { h.get(currentProfileIdProvider).setValue(std::nullopt); },
          false },
        { "window moved",
          [](HolderContainer& h) {
              h.get(windowSettingProvider).updateState([](WindowProps w) {
                  w.top = 10;
                  return w;
              });
          },
          true },
    };
    AppStateManager saver(*holders, *global, test::inertAppStateServices());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int savesAsked = controller->count("savePreferencesDebounce");
        int configChanges = 0;
        int settingChanges = 0;
        auto whole = reactive::watch(holders->get(appConfigProvider).node(), [&](auto&, auto&) { ++configChanges; });
        auto setting
            = reactive::watch(holders->get(appSettingProvider).node(), [&](auto&, auto&) { ++settingChanges; });
        const Config before = global->config();
        c.write(*holders);
        EXPECT_EQ(configChanges, c.changes ? 1 : 0);
        EXPECT_EQ(settingChanges, 0);
        EXPECT_EQ(global->config() == before, !c.changes);
        EXPECT_EQ(global->config(), holders->get(appConfigProvider).state());
        EXPECT_EQ(controller->count("savePreferencesDebounce") - savesAsked, c.changes ? 1 : 0);
    }
}

TEST_F(ConfigHolders, AThrowingUpdateChangesNothing)
{
    const Config before = global->config();
    EXPECT_THROW(holders->get(networkSettingProvider).updateState([](const NetworkProps&) -> NetworkProps {
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(global->config(), before);
}

TEST_F(ConfigHolders, SetProfileKeepsPlacesAndMakesLabelsUnique)
{
    auto& profiles = holders->get(profilesProvider);
    profiles.setProfile(profile("1", QStringLiteral("Work")));
    profiles.setProfile(profile("2", QStringLiteral("Work")));
    profiles.setProfile(profile("3", QStringLiteral("Work")));
    profiles.setProfile(profile("1", QStringLiteral("Work")));
    EXPECT_EQ(labels(), (QStringList { "Work", "Work(1)", "Work(2)" }));

    profiles.setProfile(profile("2", QStringLiteral("Home")));
    EXPECT_EQ(labels(), (QStringList { "Work", "Home", "Work(2)" }));

    profiles.setProfile(profile("4", std::nullopt));
    profiles.setProfile(profile("5", QStringLiteral("6")));
    profiles.setProfile(profile("6", std::nullopt));
    EXPECT_EQ(labels(), (QStringList { "Work", "Home", "Work(2)", "<none>", "6", "6(1)" }));
    EXPECT_EQ(holders->get(profilesProvider).state()[0].id, QStringLiteral("1"));
}

TEST_F(ConfigHolders, SetRuleAsksForOneSetupPerChange)
{
    auto& rules = holders->get(appRoutingRulesProvider);
    rules.setRule(QStringLiteral("app.exe"), QString());
    EXPECT_EQ(controller->count("setupClashConfigDebounce"), 0);
    rules.setRule(QStringLiteral("app.exe"), QStringLiteral("DIRECT"));
    rules.setRule(QStringLiteral("app.exe"), QStringLiteral("DIRECT"));
    EXPECT_EQ(controller->count("setupClashConfigDebounce"), 1);
    EXPECT_EQ(global->config().appRoutingRules.value(QStringLiteral("app.exe")), QStringLiteral("DIRECT"));
    rules.setRule(QStringLiteral("app.exe"), std::nullopt);
    EXPECT_EQ(controller->count("setupClashConfigDebounce"), 2);
    EXPECT_TRUE(global->config().appRoutingRules.isEmpty());
}
