#include "views/tools/tools_model.h"

#include "background_tasks.h"
#include "common/async/detached_task.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/storage/key_value_store.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "preferences.h"
#include "providers/app_config_notifier.h"
#include "providers/dev_mode_notifier.h"
#include "ui/brand_color_notifier.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"
#include "views/tools/about_model.h"
#include "views/tools/app_routing_model.h"
#include "views/tools/brand_color_dialog_model.h"
#include "views/tools/dashboard_model.h"
#include "views/tools/dns_query_model.h"
#include "views/tools/network_settings_model.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("tools"));
    return instance;
}

QString t(const QString& key)
{
    return appLocalizations().text(key);
}

// A newer export may start beside one that has run this long.
constexpr qint64 kExportBlockSecs = 180;

const QString kCoreNotRunning = QStringLiteral("__core_not_running__");

QString languageLabel(const std::optional<QString>& tag)
{
    return tag ? t(*tag) : t(QStringLiteral("defaultText"));
}

/// "zh-CN" and "zh_CN" name the same language.
std::optional<QString> normalisedTag(const std::optional<QString>& stored)
{
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    QString tag = stored->trimmed();
    tag.replace(u'-', u'_');
    return tag;
}

} // namespace

ToolsGuards& toolsGuards()
{
    static ToolsGuards guards;
    return guards;
}

struct ToolsModel::Row {
    QString id;
    QString kind;
    QString icon;
    QString title;
    QString subtitle;
    bool checked = false;
    QStringList options;
    int optionIndex = -1;
    std::optional<QColor> swatch;
};

ToolsModel::ToolsModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_config(m_services.holders->get(appConfigProvider))
    , m_devMode(m_services.holders->shared(devModeProvider))
    , m_brand(m_services.holders->get(brandColorProvider))
{
    const auto notify = [this](const auto&, const auto&) { Q_EMIT changed(); };
    m_watches.push_back(reactive::watch(m_config.node(), notify));
    m_watches.push_back(reactive::watch(m_devMode->node(), notify));
    m_watches.push_back(reactive::watch(m_brand.node(), notify));
}

ToolsModel::~ToolsModel() = default;

QString ToolsModel::title() const
{
    return t(QStringLiteral("tools"));
}

const QList<std::optional<QString>>& ToolsModel::languages()
{
    static const QList<std::optional<QString>> list { std::nullopt, QStringLiteral("en"), QStringLiteral("ja"),
                                                      QStringLiteral("ru"), QStringLiteral("zh_CN") };
    return list;
}

QList<ToolsModel::Row> ToolsModel::rows(int section) const
{
    const Config& config = m_config.state();
    const AppSettingProps& app = config.appSetting;
    const bool devMode = m_devMode->state();
    QList<Row> list;
    switch (section) {
    case 0: {
        if (!ZuviUi::byId().darkOnly()) {
            const bool light = config.themeProps.themeMode == ThemeMode::light;
            list.append({ QStringLiteral("themeMode"),
                          QStringLiteral("options"),
                          QStringLiteral("dark_mode_outlined"),
                          t(QStringLiteral("themeMode")),
                          t(light ? QStringLiteral("light") : QStringLiteral("dark")),
                          false,
                          { t(QStringLiteral("light")), t(QStringLiteral("dark")) },
                          light ? 0 : 1,
                          {} });
        }
        if (brandColorAdjustable()) {
            const Argb effective = ZuviBrand::primary();
            list.append({ QStringLiteral("themeColor"),
                          QStringLiteral("plain"),
                          QStringLiteral("palette_outlined"),
                          t(QStringLiteral("themeColor")),
                          m_brand.state() ? u'#' + brandColorHex(effective) : t(QStringLiteral("defaultText")),
                          false,
                          {},
                          -1,
                          QColor::fromRgba(effective) });
        }
        const auto tag = normalisedTag(app.locale);
        QStringList labels;
        int index = 0;
        for (qsizetype i = 0; i < languages().size(); ++i) {
            labels.append(languageLabel(languages().at(i)));
            if (languages().at(i) == tag)
                index = int(i);
        }
        const bool known = !tag || languages().contains(tag);
        list.append({ QStringLiteral("language"),
                      QStringLiteral("options"),
                      QStringLiteral("language_outlined"),
                      t(QStringLiteral("language")),
                      known ? languageLabel(tag) : *tag,
                      false,
                      labels,
                      index,
                      {} });
        list.append({ QStringLiteral("autoLaunch"),
                      QStringLiteral("switch"),
                      QStringLiteral("rocket_launch_outlined"),
                      t(QStringLiteral("autoLaunch")),
                      t(QStringLiteral("autoLaunchDesc")),
                      app.autoLaunch,
                      {},
                      -1,
                      {} });
        if (app.autoLaunch) {
            list.append({ QStringLiteral("silentLaunch"),
                          QStringLiteral("switch"),
                          QStringLiteral("visibility_off_outlined"),
                          t(QStringLiteral("silentLaunch")),
                          t(QStringLiteral("silentLaunchDesc")),
                          app.silentLaunch,
                          {},
                          -1,
                          {} });
        }
        list.append({ QStringLiteral("autoRun"),
                      QStringLiteral("switch"),
                      QStringLiteral("play_circle_outline"),
                      t(QStringLiteral("autoRun")),
                      t(QStringLiteral("autoRunDesc")),
                      app.autoRun,
                      {},
                      -1,
                      {} });
        break;
    }
    case 1:
        list.append({ QStringLiteral("basicConfig"),
                      QStringLiteral("open"),
                      QStringLiteral("edit"),
                      t(QStringLiteral("basicConfig")),
                      t(QStringLiteral("basicConfigDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("proxyChain"),
                      QStringLiteral("open"),
                      QStringLiteral("link_outlined"),
                      t(QStringLiteral("proxyChain")),
                      t(QStringLiteral("proxyChainDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("appRouting"),
                      QStringLiteral("open"),
                      QStringLiteral("alt_route_rounded"),
                      t(QStringLiteral("appRouting")),
                      t(QStringLiteral("appRoutingDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("customRules"),
                      QStringLiteral("plain"),
                      QStringLiteral("rule_folder_outlined"),
                      t(QStringLiteral("customRules")),
                      t(QStringLiteral("customRulesDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("loopback"),
                      QStringLiteral("plain"),
                      QStringLiteral("lock"),
                      t(QStringLiteral("loopback")),
                      t(QStringLiteral("loopbackDesc")),
                      false,
                      {},
                      -1,
                      {} });
        break;
    case 2: {
        list.append({ QStringLiteral("dashboard"),
                      QStringLiteral("open"),
                      QStringLiteral("speed_outlined"),
                      t(QStringLiteral("realtimeMonitor")),
                      t(QStringLiteral("realtimeMonitorDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("connections"),
                      QStringLiteral("open"),
                      QStringLiteral("lan_outlined"),
                      t(QStringLiteral("connections")),
                      t(QStringLiteral("connectionsDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("dnsQuery"),
                      QStringLiteral("open"),
                      QStringLiteral("dns_outlined"),
                      t(QStringLiteral("dnsQuery")),
                      t(QStringLiteral("dnsQueryDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("unlockCheck"),
                      QStringLiteral("open"),
                      QStringLiteral("lock_open_outlined"),
                      t(QStringLiteral("unlockCheck")),
                      t(QStringLiteral("unlockCheckDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("flushFakeIp"),
                      QStringLiteral("plain"),
                      QStringLiteral("cached_outlined"),
                      t(QStringLiteral("flushFakeIp")),
                      t(QStringLiteral("flushFakeIpDesc")),
                      false,
                      {},
                      -1,
                      {} });
        list.append({ QStringLiteral("updateGeo"),
                      QStringLiteral("plain"),
                      QStringLiteral("public_outlined"),
                      t(QStringLiteral("updateGeoDatabase")),
                      t(QStringLiteral("updateGeoDatabaseDesc")),
                      false,
                      {},
                      -1,
                      {} });
        if (devMode) {
            list.append({ QStringLiteral("logCapture"),
                          QStringLiteral("switch"),
                          QStringLiteral("article_outlined"),
                          t(QStringLiteral("logCapture")),
                          t(QStringLiteral("logCaptureDesc")),
                          app.logCapture,
                          {},
                          -1,
                          {} });
            list.append({ QStringLiteral("logLevel"),
                          QStringLiteral("options"),
                          QStringLiteral("tune_outlined"),
                          t(QStringLiteral("logLevel")),
                          enumName(config.patchClashConfig.logLevel),
                          false,
                          enumNames<LogLevel>(),
                          enumIndex(config.patchClashConfig.logLevel),
                          {} });
            list.append({ QStringLiteral("exportLogs"),
                          QStringLiteral("plain"),
                          QStringLiteral("share"),
                          t(QStringLiteral("exportLogs")),
                          t(QStringLiteral("exportLogsDesc")),
                          false,
                          {},
                          -1,
                          {} });
            list.append({ QStringLiteral("disableDevMode"),
                          QStringLiteral("plain"),
                          QStringLiteral("developer_mode_outlined"),
                          t(QStringLiteral("disableDevMode")),
                          QString(),
                          false,
                          {},
                          -1,
                          {} });
        }
        break;
    }
    case 3:
        if (devMode && app.logCapture) {
            list.append({ QStringLiteral("logs"),
                          QStringLiteral("open"),
                          QStringLiteral("list_outlined"),
                          t(QStringLiteral("logs")),
                          t(QStringLiteral("logsDesc")),
                          false,
                          {},
                          -1,
                          {} });
        }
        list.append({ QStringLiteral("about"),
                      QStringLiteral("open"),
                      QStringLiteral("info_outline"),
                      t(QStringLiteral("about")),
                      QStringLiteral("Kestivo v") + m_services.holders->global().packageInfo().version,
                      false,
                      {},
                      -1,
                      {} });
        break;
    default:
        break;
    }
    return list;
}

QVariantMap ToolsModel::rowMap(const Row& row) const
{
    return { { QStringLiteral("id"), row.id },
             { QStringLiteral("kind"), row.kind },
             { QStringLiteral("icon"), row.icon },
             { QStringLiteral("title"), row.title },
             { QStringLiteral("subtitle"), row.subtitle },
             { QStringLiteral("checked"), row.checked },
             { QStringLiteral("options"), row.options },
             { QStringLiteral("optionIndex"), row.optionIndex },
             { QStringLiteral("hasSwatch"), row.swatch.has_value() },
             { QStringLiteral("swatch"), row.swatch.value_or(QColor()) } };
}

QVariantList ToolsModel::sections() const
{
    static const char* const titles[] { "general", "network", "coreAndDiagnostics", "about" };
    QVariantList list;
    for (int s = 0; s < 4; ++s) {
        QVariantList rowList;
        for (const Row& row : rows(s))
            rowList.append(rowMap(row));
        list.append(QVariantMap { { QStringLiteral("title"), t(QString::fromLatin1(titles[s])) },
                                  { QStringLiteral("rows"), rowList } });
    }
    return list;
}

QStringList ToolsModel::rowIds(int section) const
{
    QStringList ids;
    for (const Row& row : rows(section))
        ids.append(row.id);
    return ids;
}

void ToolsModel::activate(const QString& id)
{
    if (id == QLatin1String("themeColor"))
        detachTask(pickBrandColor());
    else if (id == QLatin1String("customRules"))
        openCustomRules();
    else if (id == QLatin1String("loopback"))
        detachTask(openLoopbackTool());
    else if (id == QLatin1String("flushFakeIp"))
        detachTask(flushCache());
    else if (id == QLatin1String("updateGeo"))
        detachTask(updateGeo());
    else if (id == QLatin1String("exportLogs"))
        detachTask(exportLogs());
    else if (id == QLatin1String("disableDevMode"))
        detachTask(leaveDevMode());
    else if (id == QLatin1String("about"))
        openAbout();
    else if (id == QLatin1String("proxyChain"))
        m_services.pushRoute(kProxyChainRoute);
    else if (id == QLatin1String("connections"))
        m_services.pushRoute(kConnectionsRoute);
    else if (id == QLatin1String("unlockCheck"))
        m_services.pushRoute(kUnlockCheckRoute);
    else if (id == QLatin1String("logs"))
        m_services.pushRoute(kLogsRoute);
    else
        openOwnPage(id);
}

void ToolsModel::toggle(const QString& id, bool value)
{
    auto& setting = m_services.holders->get(appSettingProvider);
    setting.updateState([&](const AppSettingProps& props) {
        return props.copyWith([&](AppSettingProps& p) {
            if (id == QLatin1String("autoLaunch"))
                p.autoLaunch = value;
            else if (id == QLatin1String("silentLaunch"))
                p.silentLaunch = value;
            else if (id == QLatin1String("autoRun"))
                p.autoRun = value;
            else if (id == QLatin1String("logCapture"))
                p.logCapture = value;
        });
    });
}

void ToolsModel::answerOption(const QString& id, int index)
{
    // A dismissal (or the marked choice tapped again) answers -1 and changes
    // nothing; only an explicit choice is written.
    if (index < 0)
        return;
    if (id == QLatin1String("themeMode")) {
        if (index > 1)
            return;
        m_services.holders->get(themeSettingProvider).updateState([&](const ThemeProps& props) {
            return props.copyWith(
                [&](ThemeProps& p) { p.themeMode = index == 0 ? ThemeMode::light : ThemeMode::dark; });
        });
    } else if (id == QLatin1String("language")) {
        if (index >= languages().size())
            return;
        const auto tag = languages().at(index);
        m_services.holders->get(appSettingProvider).updateState([&](const AppSettingProps& props) {
            return props.copyWith([&](AppSettingProps& p) { p.locale = tag; });
        });
    } else if (id == QLatin1String("logLevel")) {
        const auto levels = enumValues<LogLevel>();
        if (index >= levels.size())
            return;
        m_services.holders->get(patchClashConfigProvider).updateState([&](const ClashConfig& config) {
            return config.copyWith([&](ClashConfig& c) { c.logLevel = levels.at(index); });
        });
    }
}

QCoro::Task<> ToolsModel::flushCache()
{
    QPointer<ToolsModel> self(this);
    auto services = m_services;
    const bool dns = co_await services.flushDnsCache();
    // The second flush runs whatever the first answered.
    const bool fakeIp = co_await services.flushFakeIp();
    if (dns && fakeIp)
        services.toast(t(QStringLiteral("fakeIpFlushed")), ToastKind::success);
    else
        services.toast(t(QStringLiteral("flushFailedCoreNotRunning")), ToastKind::error);
}

QCoro::Task<> ToolsModel::updateGeo()
{
    auto services = m_services;
    services.toast(t(QStringLiteral("updatingGeoDatabase")), ToastKind::info);
    ToolsGuards& guards = toolsGuards();
    if (guards.geoUpdating)
        co_return;
    guards.geoUpdating = true;
    std::optional<QString> failure;
    try {
        failure = co_await services.updateGeoDatabases();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    guards.geoUpdating = false;
    if (!failure) {
        try {
            const auto store = services.preferences->store();
            co_await store->writeInt(BackgroundTasks::kGeoKey, services.now().toMSecsSinceEpoch());
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("geo update time not stored: ") + QString::fromUtf8(e.what()));
        }
        services.toast(t(QStringLiteral("geoDatabaseUpdated")), ToastKind::success);
    } else if (*failure == kCoreNotRunning) {
        services.toast(t(QStringLiteral("updateFailedCoreNotRunning")), ToastKind::error);
    } else {
        services.toast(appLocalizations().text(QStringLiteral("geoUpdateFailed"), { safeUserText(*failure) }),
                       ToastKind::error);
    }
}

QCoro::Task<> ToolsModel::exportLogs()
{
    auto services = m_services;
    ToolsGuards& guards = toolsGuards();
    const QDateTime now = services.now();
    if (guards.exportStartedAt && guards.exportStartedAt->secsTo(now) < kExportBlockSecs) {
        services.toast(t(QStringLiteral("exportingLogs")), ToastKind::info);
        co_return;
    }
    guards.exportStartedAt = now;
    services.toast(t(QStringLiteral("exportingLogs")), ToastKind::info);
    std::optional<bool> saved;
    QString failure;
    try {
        saved = co_await services.exportLogs();
    } catch (const std::exception& e) {
        failure = humanizeError(e);
    }
    if (guards.exportStartedAt == now)
        guards.exportStartedAt.reset();
    if (!saved) {
        services.toast(t(QStringLiteral("exportFailed")) + QStringLiteral(": ") + failure, ToastKind::error);
        co_return;
    }
    if (*saved) {
        auto answer = services.message(t(QStringLiteral("tip")), t(QStringLiteral("exportSuccess")));
        co_await answer;
    }
}

QCoro::Task<> ToolsModel::leaveDevMode()
{
    auto services = m_services;
    auto devMode = m_devMode;
    auto disabling = devMode->disable();
    co_await disabling;
    services.holders->get(appSettingProvider).updateState([](const AppSettingProps& props) {
        return props.copyWith([](AppSettingProps& p) { p.logCapture = false; });
    });
    services.toast(t(QStringLiteral("devModeDisabled")), ToastKind::info);
}

QCoro::Task<> ToolsModel::pickBrandColor()
{
    auto services = m_services;
    const QString build = ZuviBrand::buildColorText();
    const std::optional<Argb> buildColor = build.isEmpty() ? std::nullopt : ZuviBrand::parse(build);
    auto* model = new BrandColorDialogModel(ZuviBrand::primary(), buildColor, m_brand.state().has_value());
    auto answer
        = co_await services.dialog(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/BrandColorDialog.qml")), model);
    const auto choice = BrandColorChoice::fromAnswer(answer);
    if (!choice)
        co_return;
    auto& brand = services.holders->get(brandColorProvider);
    auto setting = brand.set(choice->color);
    co_await setting;
}

QCoro::Task<> ToolsModel::openLoopbackTool()
{
    auto services = m_services;
    const QString dir = services.executableDir ? services.executableDir() : QString();
    const QString path = QDir(dir).filePath(QStringLiteral("EnableLoopback.exe"));
    const QString title = t(QStringLiteral("loopback"));
    if (dir.isEmpty() || !QFileInfo(path).isFile()) {
        auto shown = services.message(title, t(QStringLiteral("enableLoopbackNotFound")));
        co_await shown;
        co_return;
    }
    // A fixed argument vector: nothing of the path reaches a shell.
    if (!QProcess::startDetached(path, {})) {
        auto shown = services.message(title, t(QStringLiteral("launchFailedCheckPermissions")));
        co_await shown;
    }
}

void ToolsModel::openCustomRules()
{
    const auto id = m_config.state().currentProfileId;
    if (!id || id->isEmpty()) {
        m_services.toast(t(QStringLiteral("importSubscriptionFirst")), ToastKind::info);
        return;
    }
    m_services.pushRoute(kRulesRoute + QStringLiteral("?id=") + QString::fromUtf8(QUrl::toPercentEncoding(*id)));
}

void ToolsModel::openOwnPage(const QString& id)
{
    if (id == QLatin1String("basicConfig")) {
        m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/NetworkSettingsPage.qml")),
                            new NetworkSettingsModel(m_services), t(QStringLiteral("basicConfig")), true);
    } else if (id == QLatin1String("appRouting")) {
        m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/AppRoutingPage.qml")),
                            new AppRoutingModel(m_services), t(QStringLiteral("appRouting")), true);
    } else if (id == QLatin1String("dnsQuery")) {
        m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/DnsQueryPage.qml")),
                            new DnsQueryModel(m_services), t(QStringLiteral("dnsQuery")), true);
    } else if (id == QLatin1String("dashboard")) {
        m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/DashboardPage.qml")),
                            new DashboardModel(m_services), t(QStringLiteral("realtimeMonitor")), true);
    }
}

void ToolsModel::openAbout()
{
    const PackageInfo& info = m_services.holders->global().packageInfo();
    auto* model
        = new AboutModel(m_services, info.version, info.buildNumber, AboutModel::platformName(QSysInfo::kernelType()),
                         m_services.osVersionLabel ? m_services.osVersionLabel() : QString());
    m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/AboutPage.qml")), model,
                        t(QStringLiteral("about")), true);
}

} // namespace kestivo
