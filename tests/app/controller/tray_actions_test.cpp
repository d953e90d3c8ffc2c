// Every place that changes the outbound mode (the tray, the home's mode
// control, the tools pages), against the whole controller and a running
// stand-in core: each leaves the client as the controller's own change does
// (the mode saved, the core switched, GLOBAL shown as the current group).

#include "controller_fixture.h"

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/tray_actions.h"
#include "core/mihomo/mihomo_controller.h"
#include "state/holders/app_config_notifier.h"
#include "support/async_test.h"
#include "ui/router.h"
#include "views/home/account_home_model.h"
#include "views/home/account_home_page.h"
#include "views/tools/tools_pages.h"
#include "views/tools/tools_services.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class TrayModeChange : public ControllerFixture {
protected:
    void start()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        await(controller->applyProfile(true));
        ASSERT_TRUE(core->isInit());
    }
    std::string coreMode()
    {
        auto client = core->clashInterface().coreService()->controller()->client();
        const Json configs = await(client->get(QStringLiteral("/configs"))).json().value_or(Json());
        return configs.is_object() ? configs.value("mode", std::string()) : std::string();
    }
    std::optional<Mode> savedMode()
    {
        const auto saved = await(prefs->getConfig());
        return saved ? std::optional(saved->patchClashConfig.mode) : std::nullopt;
    }
};

TEST_F(TrayModeChange, TheTrayChangesTheModeAsTheWindowDoes)
{
    start();
    TrayActions tray(*controller);
    // The home's mode control and the tools' switch back to rule mode get
    // their action from the services the program hands their pages.
    Router router(nullptr);
    // As the program's start installs it before any page exists.
    account::AccountStorageProviders::overrideStorage(std::make_shared<account::SharedPrefsStorage>(store));
    const AccountHomeServices home = accountHomeServices(*holders, *controller, router);
    const ToolsServices tools = toolsServicesFor(*controller, *holders, router);
    const std::pair<const char*, std::function<void(Mode)>> callers[] = {
        { "changeMode", [&](Mode mode) { controller->proxyChanges().changeMode(mode); } },
        { "tray", [&](Mode mode) { tray.changeMode(mode); } },
        { "home page", home.changeMode.function() },
        { "tools pages", tools.changeMode.function() },
    };
    for (const auto& [name, change] : callers) {
        SCOPED_TRACE(name);
        controller->proxyChanges().updateCurrentGroupName("Proxy");

        change(Mode::global);
        EXPECT_EQ(holders->get(patchClashConfigProvider).state().mode, Mode::global);
        EXPECT_EQ(controller->proxyChanges().getCurrentGroupName(), "GLOBAL");
        EXPECT_TRUE(waitUntil([&] { return coreMode() == "global"; }, 10s)) << coreMode();
        EXPECT_TRUE(waitUntil([&] { return savedMode() == Mode::global; }, 10s));

        change(Mode::direct);
        EXPECT_EQ(controller->proxyChanges().getCurrentGroupName(), "GLOBAL") << "only global moves the group";
        EXPECT_TRUE(waitUntil([&] { return coreMode() == "direct"; }, 10s)) << coreMode();
        EXPECT_TRUE(waitUntil([&] { return savedMode() == Mode::direct; }, 10s));
    }
    account::AccountStorageProviders::resetForTests();
}

} // namespace
