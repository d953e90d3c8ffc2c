// Every place that changes the outbound mode (the tray, the home's mode
// control, the tools pages), against the whole controller and a running
// stand-in core: each leaves the client as the controller's own change does
// (the mode saved, the core switched, GLOBAL shown as the current group).

#include "controller_fixture.h"

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/tray_actions.h"
#include "common/async/detached_task.h"
#include "common/reactive.h"
#include "core/mihomo/mihomo_controller.h"
#include "desktop/tray.h"
#include "desktop/tray_manager.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/state_selectors.h"
#include "support/async_test.h"
#include "ui/router.h"
#include "views/home/account_home_model.h"
#include "views/home/account_home_page.h"
#include "views/proxies/select_proxy_in_group.h"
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

namespace {

/// A notification area that only holds the menu the tray builds.
struct MenuOnly : TrayBackend {
    bool ensureIcon(std::function<void()>) override { return true; }
    void setIcon(const QIcon&) override { }
    void setToolTip(const QString&) override { }
    void setMenu(QMenu*) override { }
};

/// The tray over the program's own wiring (the tray state's watch, the
/// controller's update): a pick in the node list shows in its status line at
/// once, before the core has answered, and stays once it has.
TEST_F(TrayModeChange, TheTraysNodeFollowsAPick)
{
    storeProfile(
        QStringLiteral("1"),
        QByteArrayLiteral("mode: rule\n"
                          "proxies:\n"
                          "  - {name: Node 1, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: p}\n"
                          "  - {name: Node 2, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: p}\n"
                          "proxy-groups:\n"
                          "  - {name: Proxy, type: select, proxies: [Node 1, Node 2]}\n"
                          "rules:\n"
                          "  - MATCH,Proxy\n"));
    useFreeMixedPort();
    // The controller may outlive the test's tray: it reaches it only while it is there.
    auto shown = std::make_shared<QPointer<Tray>>();
    desktop.updateTray = [shown](const TrayState& state) {
        if (*shown)
            (*shown)->update(state);
    };
    makeController();
    TrayActions actions(*controller);
    auto tray = std::make_unique<Tray>(std::make_unique<MenuOnly>(), Tray::coreServices(*core, actions));
    *shown = tray.get();
    TrayManager manager([this] { detachTask(controller->services().updateTray()); });
    auto watch = reactive::watch(
        holders->use(trayStateProvider), [&](const TrayState&, const TrayState& next) { manager.deliver(next); }, true);
    await(controller->applyProfile(true));
    ASSERT_TRUE(core->isInit());
    holders->get(runTimeProvider).setValue(1000);
    await(controller->groups().updateGroups());
    const auto status = [&] { return tray->menu() ? tray->menu()->actions().value(0)->text() : QString(); };
    ASSERT_TRUE(waitUntil([&] { return status() == "Connected: Node 1"; }, 10s)) << status().toStdString();
    selectProxyInGroup(*controller, "Proxy", "Node 2", GroupType::Selector);
    EXPECT_TRUE(waitUntil([&] { return status() == "Connected: Node 2"; }, 300ms)) << status().toStdString();
    EXPECT_TRUE(controller->proxyChanges().isProxyChangeInFlight("Proxy")) << "shown before the core was asked";
    EXPECT_TRUE(waitUntil([&] { return !controller->proxyChanges().isProxyChangeInFlight("Proxy"); }, 10s));
    EXPECT_EQ(status(), "Connected: Node 2");
    holders->get(runTimeProvider).setValue(std::nullopt);
}

} // namespace
