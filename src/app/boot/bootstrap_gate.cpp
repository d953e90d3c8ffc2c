/*
 * Takes the process from launch to the point where the application view can replace the splash.
 * run() works through the steps in a fixed order, since later ones use what earlier ones set up:
 * the window step reads the configuration that the global state step loads. Account, core and
 * global state failures are logged and passed over, while other exceptions end the run before it
 * turns ready. defaultSteps() supplies the real work, and QML reaches the gate through the
 * process-wide pointer behind setCurrent() and create().
 */
#include "app/boot/bootstrap_gate.h"

#include "account/config/account_config_startup.h"
#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/services/domain_racing_service.h"
#include "account/services/oss_mode_manager.h"
#include "boardsdk/board_sdk.h"
#include "common/boot_diagnostics.h"
#include "common/exception_text.h"
#include "common/security/data_protection.h"
#include "common/zuvi_http_overrides.h"
#include "core/facade/mihomo_core.h"
#include "desktop/network_environment_hooks.h"
#include "desktop/single_instance_lock.h"
#include "desktop/system.h"
#include "desktop/window.h"
#include "state/global_state.h"
#include "ui/zuvi_brand.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

#include <cstdio>
#include <cstdlib>

namespace kestivo {

namespace {

// Returned by reference so that setCurrent() can write it. The pointer does not own the gate.
BootstrapGate*& currentGate()
{
    static BootstrapGate* gate = nullptr;
    return gate;
}

void consoleLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

QColor color(Argb value)
{
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
    return QColor::fromRgba(value);
}

} // namespace

// A text that parses gives three equal stops, so the gradient paints as one flat colour without
// glows. Otherwise the stops run from the fixed base through its derived shade to a dark end.
SplashColors SplashColors::forBuildColor(const QString& text)
{
    SplashColors colors;
    colors.solid = ZuviBrand::parse(text);
    if (colors.solid) {
        colors.foreground = ZuviBrand::onColor(*colors.solid);
        colors.stops[0] = colors.stops[1] = colors.stops[2] = *colors.solid;
        colors.glows = false;
        return colors;
    }
    // Chosen against the shade derived from the baked primary, not against the stops set below, so
    // changing those does not change the foreground.
    colors.foreground = ZuviBrand::onColor(ZuviBrand::derive(ZuviBrand::bakedPrimary()));
    const Argb base = 0xFF29C9F2u;
    colors.stops[0] = base;
    colors.stops[1] = ZuviBrand::derive(base);
    colors.stops[2] = 0xFF0B1120u;
    colors.glows = true;
    return colors;
}

// The colours are worked out once here and not changed later, which is what lets the splash
// properties be CONSTANT.
BootstrapGate::BootstrapGate(Steps steps, QObject* parent)
    : QObject(parent)
    , m_steps(std::move(steps))
    , m_splash(SplashColors::forBuildColor(ZuviBrand::buildColorText()))
{ }

void BootstrapGate::setCurrent(BootstrapGate* gate)
{
    currentGate() = gate;
}

BootstrapGate* BootstrapGate::current()
{
    return currentGate();
}

BootstrapGate* BootstrapGate::create(QQmlEngine*, QJSEngine*)
{
    BootstrapGate* gate = currentGate();
    // Without this the QML engine would take ownership of the singleton and delete an object that
    // belongs to C++.
    if (gate)
        QQmlEngine::setObjectOwnership(gate, QQmlEngine::CppOwnership);
    return gate;
}

QColor BootstrapGate::splashForeground() const
{
    return color(m_splash.foreground);
}
QColor BootstrapGate::splashStart() const
{
    return color(m_splash.stops[0]);
}
QColor BootstrapGate::splashMiddle() const
{
    return color(m_splash.stops[1]);
}
QColor BootstrapGate::splashEnd() const
{
    return color(m_splash.stops[2]);
}

bool BootstrapGate::showPreBanner() const
{
    // Read live from the global state, so QML learns of a change only through preBannerChanged,
    // which run() emits.
    return globalState().showPreBanner;
}

QCoro::Task<> BootstrapGate::run()
{
    // A second call returns at once and does not wait for the first to finish.
    if (m_started)
        co_return;
    m_started = true;
    // The gate may be destroyed during any of the waits below, so members are touched after them
    // only once self has been tested.
    QPointer<BootstrapGate> self(this);
    // A copy in the coroutine's frame keeps the step functions alive even if the gate goes while
    // one of them is waiting.
    const Steps steps = m_steps;

    // With no lock step the process counts as the only instance.
    bool held = true;
    if (steps.acquireLock)
        held = co_await steps.acquireLock();
    if (!held) {
        BootDiagnostics::step(QStringLiteral("boot:second-instance-exit"));
        if (steps.exitProcess)
            steps.exitProcess(0);
        // Matters when exitProcess is unset or replaced by one that returns: the gate then stays
        // unready.
        co_return;
    }
    BootDiagnostics::step(QStringLiteral("boot:single-instance-lock-acquired"));

    try {
        if (steps.initAccountServices)
            co_await steps.initAccountServices();
        BootDiagnostics::step(QStringLiteral("boot:xboard-services-ready"));
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        BootDiagnostics::error(QStringLiteral("xboard-services"), text);
        consoleLine(QStringLiteral("[Boot] XBoard服务初始化失败，应用将继续启动: ") + text);
    }

    // Not guarded: a failure here reaches the caller's guarded zone and the
    // splash stays.
    const int osVersion = steps.osVersion ? steps.osVersion() : 0;
    BootDiagnostics::step(QStringLiteral("boot:os-version"), QStringLiteral("v=%1").arg(osVersion));

    try {
        if (steps.preloadCore)
            co_await steps.preloadCore();
        BootDiagnostics::step(QStringLiteral("boot:clash-core-preloaded"));
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        BootDiagnostics::error(QStringLiteral("clash-preload"), text);
        consoleLine(QStringLiteral("[Boot] Clash core preload 失败，应用将继续启动: ") + text);
    }

    try {
        if (steps.initGlobalState)
            co_await steps.initGlobalState(osVersion);
        BootDiagnostics::step(QStringLiteral("boot:global-state-init-done"));
    } catch (...) {
        BootDiagnostics::error(QStringLiteral("global-state-init"), exceptionText(std::current_exception()));
    }
    // Emitted whether the step succeeded or failed, so that QML reads showPreBanner again either
    // way.
    if (self)
        Q_EMIT preBannerChanged();

    // Not guarded either: an exception here leaves m_ready false. It has to follow the global
    // state step, whose configuration the default step reads.
    if (steps.initWindow)
        co_await steps.initWindow();
    BootDiagnostics::step(QStringLiteral("boot:window-init-done"));

    if (steps.installHttpOverrides)
        steps.installHttpOverrides();

    // No wait follows this test, so it covers the member accesses down to the end.
    if (!self)
        co_return;
    // The application has to exist before readyChanged, because QML switches to its view on that
    // signal.
    if (steps.makeApplication)
        steps.makeApplication();
    m_ready = true;
    Q_EMIT readyChanged();
    BootDiagnostics::step(QStringLiteral("boot:ready-switch-to-app"));
}

QCoro::Task<> BootstrapGate::initializeAccountServices()
{
    consoleLine(QStringLiteral("[Main] 开始初始化XBoard配置模块..."));
    account::installAccountConfigurationClients();
    try {
        auto settings = co_await account::ConfigFileLoader::loadFromFile();
        consoleLine(QStringLiteral("[Main] 配置文件加载成功，Provider: ") + settings.provider);
        // The returned settings replace those from the file, so BoardConfig below starts with the
        // remembered mode applied.
        settings = co_await account::OssModeManager::applyPersistedModeAtStartup(settings);
        co_await loadSecurityConfig();
        consoleLine(QStringLiteral("[Main] 安全配置加载成功"));
        co_await account::BoardConfig::initialize(settings);
        consoleLine(QStringLiteral("[Main] XBoard配置模块初始化成功"));
        consoleLine(QStringLiteral("[Main] SDK 将在应用启动后由 boardSdkProvider 初始化"));
    } catch (...) {
        consoleLine(QStringLiteral("[Main] XBoard服务初始化失败: ") + exceptionText(std::current_exception()));
        // Thrown on so that run() records the error; swallowing it would log the account services
        // as ready.
        throw;
    }
}

QCoro::Task<> BootstrapGate::loadSecurityConfig()
{
    try {
        const Json certificate = account::ConfigFileLoaderHelper::getCertificateConfig();
        const auto path = certificate.contains("path") && certificate["path"].is_string()
            ? QString::fromStdString(certificate["path"].get<std::string>())
            : QString();
        // Only an explicit boolean false disables the certificate: a missing value, or a text such
        // as "no", counts as enabled. A path alone is therefore enough, while an empty path leaves
        // the racing service untouched.
        const bool enabled = !certificate.contains("enabled") || !certificate["enabled"].is_boolean()
            || certificate["enabled"].get<bool>();
        if (enabled && !path.isEmpty()) {
            account::DomainRacingService::setCertificatePath(path);
            consoleLine(QStringLiteral("[Main] 证书路径配置: ") + path);
        }
    } catch (...) {
        consoleLine(QStringLiteral("[Main] 加载安全配置失败（使用默认值）: ")
                    + exceptionText(std::current_exception()));
    }
    // The only coroutine keyword in this function; without it the body would not be a coroutine
    // and would have no task to return.
    co_return;
}

// makeApplication stays empty here. run() skips empty steps, so it would turn ready without making
// an application unless that step is filled in.
BootstrapGate::Steps BootstrapGate::defaultSteps()
{
    Steps steps;
    steps.acquireLock = []() -> QCoro::Task<bool> {
        const bool held = co_await singleInstanceLock().acquire();
        co_return held;
    };
    steps.initAccountServices = &BootstrapGate::initializeAccountServices;
    steps.osVersion = [] { return System::version(); };
    steps.preloadCore = []() -> QCoro::Task<> { co_await mihomoCore().preload(); };
    steps.initGlobalState = [](int osVersion) -> QCoro::Task<> {
        // The LAN-bypass and QUIC-block switches load with the configuration.
        GlobalState::Services services;
        services.loadNetworkSwitches = NetworkEnvironment::processWide().loadNetworkSwitches();
        globalState().setServices(std::move(services));
        // The configuration's protected values open only with the key.
        co_await DataProtection::instance().loadLogged();
        // Comes last because loading the configuration needs both the services and the key from
        // above.
        co_await globalState().initApp(osVersion);
    };
    steps.initWindow = []() -> QCoro::Task<> {
        // Without a root window there is nothing to set up or show, and start-up simply goes on.
        if (!window().window())
            co_return;
        co_await window().init(globalState().config().windowProps);
        // Its first showing, set up: unless it starts hidden at login.
        const AppSettingProps& settings = globalState().config().appSetting;
        // Hidden only when both switches are on: silentLaunch without autoLaunch still shows the
        // window.
        if (!(settings.autoLaunch && settings.silentLaunch))
            co_await window().show();
    };
    steps.installHttpOverrides = [] {
        ZuviHttpOverrides::install();
        // The panel SDK's resources are released when the application ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            boardsdk::BoardSDK::instance().dispose();
            consoleLine(QStringLiteral("应用生命周期状态改变: detached, 所有服务资源已释放。"));
        });
    };
    // std::exit does not return and unwinds no stack, so locals of the waiting coroutines are not
    // destroyed.
    steps.exitProcess = [](int code) { std::exit(code); };
    return steps;
}

} // namespace kestivo
