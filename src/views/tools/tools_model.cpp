/*
 * Builds the tools page as lists of row maps and carries out what the user picks there. Reading
 * the sections turns the holders' current values into rows; taps, switches and option answers come
 * back with a row's id and either write to a holder or start an action. A change of the config,
 * developer mode or brand colour emits changed, so the page reads its rows again. The longer
 * actions are coroutines working on their own copy of the services, since the model may be gone
 * before they end. Row ids tie the tables to the handlers, so both must change together.
 */
#include "views/tools/tools_model.h"

#include "app/controller/background_tasks.h"
#include "common/async/detached_task.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/storage/key_value_store.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/preferences.h"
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

#include <string_view>

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("tools"));
    return instance;
}

QString t(const QString& key)
{
    // Looked up afresh at each call, so tables and constants hold keys rather than finished texts,
    // and rows built after a language change come out in the new language.
    return appLocalizations().text(key);
}

// A newer export may start beside one that has run this long.
constexpr qint64 kExportBlockSecs = 180;

// Marker that a geo update may return in place of an error text; updateGeo compares against it to
// show its own message, so it must never reach the user as it is.
const QString kCoreNotRunning = QStringLiteral("__core_not_running__");

/// A language by its own name, so that a user finds their own whatever the
/// interface language; "Default" in the interface language.
QString languageLabel(const std::optional<QString>& tag)
{
    // A tag without a known own name is shown as the tag itself.
    return tag ? Localization::languageOwnName(*tag).value_or(*tag) : t(QStringLiteral("defaultText"));
}

/// "zh-CN" and "zh_CN" name the same language.
std::optional<QString> normalisedTag(const std::optional<QString>& stored)
{
    // A stored value of nothing but spaces counts as no choice, which is the Default entry.
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    QString tag = stored->trimmed();
    // The underscore form is the one languages() lists, so a stored " zh-CN " becomes "zh_CN" and
    // is found there by plain comparison.
    tag.replace(u'-', u'_');
    return tag;
}

/// A row whose texts are fixed: its id, kind, icon and the keys of its title
/// and subtitle (an empty key gives no subtitle).
struct RowSpec {
    // Comes back from the page in activate, toggle or answerOption, which compare it as text; a
    // renamed id needs the same change there.
    const char* id;
    const char* kind;
    const char* icon;
    // A localisation key, not a text: row() translates it, as it does the subtitle.
    const char* title;
    const char* subtitle;
};

// The order here is the order on the page. The "loopback" entry is dropped in rows() on platforms
// without that tool.
constexpr RowSpec kNetworkRows[] {
    { "basicConfig", "open", "edit", "basicConfig", "basicConfigDesc" },
    { "proxyChain", "open", "link_outlined", "proxyChain", "proxyChainDesc" },
    { "appRouting", "open", "alt_route_rounded", "appRouting", "appRoutingDesc" },
    { "customRules", "plain", "rule_folder_outlined", "customRules", "customRulesDesc" },
    { "loopback", "plain", "lock", "loopback", "loopbackDesc" },
};

constexpr RowSpec kDiagnosticRows[] {
    { "dashboard", "open", "speed_outlined", "realtimeMonitor", "realtimeMonitorDesc" },
    { "connections", "open", "lan_outlined", "connections", "connectionsDesc" },
    { "dnsQuery", "open", "dns_outlined", "dnsQuery", "dnsQueryDesc" },
    { "unlockCheck", "open", "lock_open_outlined", "unlockCheck", "unlockCheckDesc" },
    { "flushFakeIp", "plain", "cached_outlined", "flushFakeIp", "flushFakeIpDesc" },
    { "updateGeo", "plain", "public_outlined", "updateGeoDatabase", "updateGeoDatabaseDesc" },
};

constexpr RowSpec kThemeModeRow { "themeMode", "options", "dark_mode_outlined", "themeMode", "" };
constexpr RowSpec kThemeColorRow { "themeColor", "plain", "palette_outlined", "themeColor", "" };
constexpr RowSpec kLanguageRow { "language", "options", "language_outlined", "language", "" };
constexpr RowSpec kAutoLaunchRow { "autoLaunch", "switch", "rocket_launch_outlined", "autoLaunch", "autoLaunchDesc" };
constexpr RowSpec kSilentLaunchRow { "silentLaunch", "switch", "visibility_off_outlined", "silentLaunch",
                                     "silentLaunchDesc" };
constexpr RowSpec kAutoRunRow { "autoRun", "switch", "play_circle_outline", "autoRun", "autoRunDesc" };
constexpr RowSpec kLogCaptureRow { "logCapture", "switch", "article_outlined", "logCapture", "logCaptureDesc" };
constexpr RowSpec kLogLevelRow { "logLevel", "options", "tune_outlined", "logLevel", "" };
constexpr RowSpec kExportLogsRow { "exportLogs", "plain", "share", "exportLogs", "exportLogsDesc" };
constexpr RowSpec kDisableDevModeRow { "disableDevMode", "plain", "developer_mode_outlined", "disableDevMode", "" };
constexpr RowSpec kLogsRow { "logs", "open", "list_outlined", "logs", "logsDesc" };
constexpr RowSpec kAboutRow { "about", "open", "info_outline", "about", "" };

/// One row as the page reads it.
struct ToolRow {
    QString id;
    QString kind;
    QString icon;
    QString title;
    QString subtitle;
    bool checked = false;
    QStringList options;
    // -1 means that no option is marked, as on rows that offer none.
    int optionIndex = -1;
    std::optional<QColor> swatch;

    QVariantMap toMap() const
    {
        // The page reads these values by key, so the names are part of its contract. A row without
        // a swatch still sends an invalid colour, and hasSwatch tells the two cases apart.
        return { { QStringLiteral("id"), id },
                 { QStringLiteral("kind"), kind },
                 { QStringLiteral("icon"), icon },
                 { QStringLiteral("title"), title },
                 { QStringLiteral("subtitle"), subtitle },
                 { QStringLiteral("checked"), checked },
                 { QStringLiteral("options"), options },
                 { QStringLiteral("optionIndex"), optionIndex },
                 { QStringLiteral("hasSwatch"), swatch.has_value() },
                 { QStringLiteral("swatch"), swatch.value_or(QColor()) } };
    }
};

ToolRow row(const RowSpec& spec)
{
    ToolRow result;
    result.id = QString::fromLatin1(spec.id);
    result.kind = QString::fromLatin1(spec.kind);
    result.icon = QString::fromLatin1(spec.icon);
    result.title = t(QString::fromLatin1(spec.title));
    // Tests the first character, so a spec without a subtitle must hold "" and not a null pointer,
    // which would be dereferenced here.
    if (*spec.subtitle)
        result.subtitle = t(QString::fromLatin1(spec.subtitle));
    return result;
}

ToolRow switchRow(const RowSpec& spec, bool checked)
{
    ToolRow result = row(spec);
    result.checked = checked;
    return result;
}

ToolRow optionsRow(const RowSpec& spec, const QString& subtitle, const QStringList& options, int index)
{
    ToolRow result = row(spec);
    // Replaces whatever row() took from the spec: an options row shows its current choice as the
    // subtitle.
    result.subtitle = subtitle;
    result.options = options;
    result.optionIndex = index;
    return result;
}

} // namespace

ToolsGuards& toolsGuards()
{
    // Lives until the process ends, so an action may keep a reference to it across a wait even
    // when the page that started it is closed.
    static ToolsGuards guards;
    return guards;
}

// The holders are reached through m_services because the parameter has already been moved from.
// This relies on m_services being declared before the other members, as members are initialised in
// declaration order.
ToolsModel::ToolsModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_config(m_services.holders.get(appConfigProvider))
    , m_devMode(m_services.holders.shared(devModeProvider))
    , m_brand(m_services.holders.get(brandColorProvider))
{
    const auto notify = [this](const auto&, const auto&) { Q_EMIT changed(); };
    // The callbacks capture this. m_watches is the last member declared and therefore the first
    // destroyed, so the subscriptions go before the members they watch.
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
    // The position in this list is the option index: rows() builds the labels from it and
    // answerOption() reads the answer back through it. Tags must be in the form that
    // normalisedTag() produces, or the current language would not be found.
    static const QList<std::optional<QString>> list { std::nullopt, QStringLiteral("en"), QStringLiteral("ja"),
                                                      QStringLiteral("ru"), QStringLiteral("zh_CN") };
    return list;
}

// Works from the holders' values at the moment of the call and keeps nothing between calls. A
// section number outside 0 to 3 gives an empty list.
QVariantList ToolsModel::rows(int section) const
{
    const Config& config = m_config.state();
    const AppSettingProps& app = config.appSetting;
    const bool devMode = m_devMode->state();
    QList<ToolRow> list;
    switch (section) {
    case 0: {
        // A skin that is dark only has no mode to choose, so the row is left out.
        if (!ZuviUi::byId().darkOnly()) {
            // Any mode other than light is shown as dark. Index 0 for light and 1 for dark is the
            // order answerOption() expects.
            const bool light = config.themeProps.themeMode == ThemeMode::light;
            list.append(optionsRow(kThemeModeRow, t(light ? QStringLiteral("light") : QStringLiteral("dark")),
                                   { t(QStringLiteral("light")), t(QStringLiteral("dark")) }, light ? 0 : 1));
        }
        if (brandColorAdjustable()) {
            // The colour in use, whether chosen by the user or not. The swatch shows it in both
            // cases, while the subtitle gives its hex value only when the user has set one.
            const Argb effective = ZuviBrand::primary();
            ToolRow color = row(kThemeColorRow);
            color.subtitle = m_brand.state() ? u'#' + brandColorHex(effective) : t(QStringLiteral("defaultText"));
            color.swatch = QColor::fromRgba(effective);
            list.append(color);
        }
        // Normalised before the comparison below, so that "zh-CN" marks the "zh_CN" entry, index
        // 4.
        const auto tag = normalisedTag(app.locale);
        QStringList labels;
        int index = 0;
        for (qsizetype i = 0; i < languages().size(); ++i) {
            labels.append(languageLabel(languages().at(i)));
            if (languages().at(i) == tag)
                index = int(i);
        }
        // A tag outside the list is shown as its normalised text: "de-DE" reads "de_DE". The
        // dereference is sound because a missing tag counts as known.
        const bool known = !tag || languages().contains(tag);
        list.append(optionsRow(kLanguageRow, known ? languageLabel(tag) : *tag, labels, index));
        list.append(switchRow(kAutoLaunchRow, app.autoLaunch));
        // Starting silently matters only together with automatic launch, so this row comes and
        // goes with that switch; the stored value is kept while the row is hidden.
        if (app.autoLaunch)
            list.append(switchRow(kSilentLaunchRow, app.silentLaunch));
        list.append(switchRow(kAutoRunRow, app.autoRun));
        break;
    }
    case 1:
        // The id is compared through string_view because == on two char pointers would compare
        // addresses, not characters.
        for (const RowSpec& spec : kNetworkRows) {
            // A tool for store apps' loopback: nothing of the kind exists here.
            if (!m_services.platform.storeAppLoopbackTool && spec.id == std::string_view("loopback"))
                continue;
            list.append(row(spec));
        }
        break;
    case 2:
        for (const RowSpec& spec : kDiagnosticRows)
            list.append(row(spec));
        if (devMode) {
            list.append(switchRow(kLogCaptureRow, app.logCapture));
            // Names and index both follow the order of the enum, and answerOption() picks from
            // enumValues at the same index, so the three must agree.
            list.append(optionsRow(kLogLevelRow, enumName(config.patchClashConfig.logLevel), enumNames<LogLevel>(),
                                   enumIndex(config.patchClashConfig.logLevel)));
            list.append(row(kExportLogsRow));
            list.append(row(kDisableDevModeRow));
        }
        break;
    case 3: {
        // Needs both conditions: developer mode alone shows the capture switch in section 2, and
        // turning that on brings up the logs row here.
        if (devMode && app.logCapture)
            list.append(row(kLogsRow));
        ToolRow about = row(kAboutRow);
        about.subtitle = QStringLiteral("Kestivo v") + m_services.holders.global().packageInfo().version;
        list.append(about);
        break;
    }
    default:
        break;
    }
    QVariantList maps;
    for (const ToolRow& r : list)
        maps.append(r.toMap());
    return maps;
}

QVariantList ToolsModel::sections() const
{
    // Position is the section number handed to rows(); a new section needs a title here, a case
    // there and a higher loop bound.
    static const char* const titles[] { "general", "network", "coreAndDiagnostics", "about" };
    QVariantList list;
    for (int s = 0; s < 4; ++s) {
        list.append(QVariantMap { { QStringLiteral("title"), t(QString::fromLatin1(titles[s])) },
                                  { QStringLiteral("rows"), rows(s) } });
    }
    return list;
}

QStringList ToolsModel::rowIds(int section) const
{
    QStringList ids;
    for (const QVariant& row : rows(section))
        ids.append(row.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// Long actions are detached, so a tap returns at once. On a platform without the loopback tool its
// id falls through to openOwnPage(), which knows no such page and does nothing, as with any
// unknown id.
void ToolsModel::activate(const QString& id)
{
    if (id == QLatin1String("themeColor"))
        detachTask(pickBrandColor());
    else if (id == QLatin1String("customRules"))
        openCustomRules();
    else if (id == QLatin1String("loopback") && m_services.platform.storeAppLoopbackTool)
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
    auto& setting = m_services.holders.get(appSettingProvider);
    // Only the field named by the id changes in the copy; an unknown id leaves the settings with
    // the same values.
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
        // Just two modes are offered, so a higher index is ignored instead of being taken for
        // dark.
        if (index > 1)
            return;
        m_services.holders.get(themeSettingProvider).updateState([&](const ThemeProps& props) {
            return props.copyWith(
                [&](ThemeProps& p) { p.themeMode = index == 0 ? ThemeMode::light : ThemeMode::dark; });
        });
    } else if (id == QLatin1String("language")) {
        if (index >= languages().size())
            return;
        // Index 0 writes no tag, which returns to Default; index 3, for example, writes "ru".
        const auto tag = languages().at(index);
        m_services.holders.get(appSettingProvider).updateState([&](const AppSettingProps& props) {
            return props.copyWith([&](AppSettingProps& p) { p.locale = tag; });
        });
    } else if (id == QLatin1String("logLevel")) {
        // The bound comes from the enum itself, so the check holds when levels are added.
        const auto levels = enumValues<LogLevel>();
        if (index >= levels.size())
            return;
        m_services.holders.get(patchClashConfigProvider).updateState([&](const ClashConfig& config) {
            return config.copyWith([&](ClashConfig& c) { c.logLevel = levels.at(index); });
        });
    }
}

QCoro::Task<> ToolsModel::flushCache()
{
    QPointer<ToolsModel> self(this);
    // Copied into the coroutine before the first wait: after it the model may have been destroyed,
    // and nothing below touches a member.
    auto services = m_services;
    const bool dns = co_await services.flushDnsCache();
    // The second flush runs whatever the first answered.
    const bool fakeIp = co_await services.flushFakeIp();
    // Success needs both answers; if only one of the caches was flushed, the user still gets the
    // error message.
    if (dns && fakeIp)
        services.toast(t(QStringLiteral("fakeIpFlushed")), ToastKind::success);
    else
        services.toast(t(QStringLiteral("flushFailedCoreNotRunning")), ToastKind::error);
}

QCoro::Task<> ToolsModel::updateGeo()
{
    auto services = m_services;
    // Shown before the guard is tested, so a second tap during an update gets the same message but
    // starts nothing.
    services.toast(t(QStringLiteral("updatingGeoDatabase")), ToastKind::info);
    ToolsGuards& guards = toolsGuards();
    if (guards.geoUpdating)
        co_return;
    // Set before the wait, so that a tap arriving while the update runs finds it, even from a
    // newly opened page.
    guards.geoUpdating = true;
    std::optional<QString> failure;
    try {
        failure = co_await services.updateGeoDatabases();
    } catch (const std::exception& e) {
        // An exception ends up in the same variable as a returned error text, so the guard is
        // released below in either case and one set of branches reports both.
        failure = QString::fromUtf8(e.what());
    }
    guards.geoUpdating = false;
    // No text means success. The time is then stored in milliseconds under the background tasks'
    // key; a failed write is only logged, because the databases themselves have been updated.
    if (!failure) {
        try {
            const auto store = services.preferences.store();
            co_await store->writeInt(BackgroundTasks::kGeoKey, services.now().toMSecsSinceEpoch());
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("geo update time not stored: ") + QString::fromUtf8(e.what()));
        }
        services.toast(t(QStringLiteral("geoDatabaseUpdated")), ToastKind::success);
    } else if (*failure == kCoreNotRunning) {
        services.toast(t(QStringLiteral("updateFailedCoreNotRunning")), ToastKind::error);
    } else {
        // The error text goes through safeUserText before it is put into the message.
        services.toast(appLocalizations().text(QStringLiteral("geoUpdateFailed"), { safeUserText(*failure) }),
                       ToastKind::error);
    }
}

QCoro::Task<> ToolsModel::exportLogs()
{
    auto services = m_services;
    ToolsGuards& guards = toolsGuards();
    const QDateTime now = services.now();
    // An export begun 100 seconds ago blocks this one; from 180 seconds on a new one may start, so
    // an export that never returns cannot block the others for good.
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
    // Clears the mark only if it is still this export's own. Say one starts at 0 s and another at
    // 200 s: when the first ends at 210 s the mark belongs to the second and must stay, or a third
    // could start beside it.
    if (guards.exportStartedAt == now)
        guards.exportStartedAt.reset();
    // Three outcomes: no value means an exception and shows its text, false ends without a word,
    // and true is confirmed by a message.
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
    // A shared copy keeps the notifier alive through the wait, whatever happens to the model.
    auto devMode = m_devMode;
    auto disabling = devMode->disable();
    co_await disabling;
    // The capture switch is shown only in developer mode, so capture left on here would go on with
    // no row to turn it off.
    services.holders.get(appSettingProvider).updateState([](const AppSettingProps& props) {
        return props.copyWith([](AppSettingProps& p) { p.logCapture = false; });
    });
    services.toast(t(QStringLiteral("devModeDisabled")), ToastKind::info);
}

QCoro::Task<> ToolsModel::pickBrandColor()
{
    auto services = m_services;
    const QString build = ZuviBrand::buildColorText();
    // An empty build text means that the build sets no colour of its own, so nothing is parsed.
    const std::optional<Argb> buildColor = build.isEmpty() ? std::nullopt : ZuviBrand::parse(build);
    auto* model = new BrandColorDialogModel(ZuviBrand::primary(), buildColor, m_brand.state().has_value());
    const QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/BrandColorDialog.qml"));
    auto answer = co_await services.dialog(component, model);
    const auto choice = BrandColorChoice::fromAnswer(answer);
    // An answer that holds no choice leaves the stored colour as it was.
    if (!choice)
        co_return;
    // Fetched through the copied services and not through m_brand, since the dialog may have
    // outlasted the model.
    auto& brand = services.holders.get(brandColorProvider);
    auto setting = brand.set(choice->color);
    co_await setting;
}

QCoro::Task<> ToolsModel::openLoopbackTool()
{
    auto services = m_services;
    const QString dir = services.executableDir();
    const QString path = QDir(dir).filePath(QStringLiteral("EnableLoopback.exe"));
    const QString title = t(QStringLiteral("loopback"));
    // An empty directory is refused first: the path would then be relative and be looked up in the
    // current working directory.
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
    // The id is percent-encoded so that it stays a single query value: "a b&c" is sent as
    // "a%20b%26c", where a bare & would start another parameter.
    m_services.pushRoute(kRulesRoute + QStringLiteral("?id=") + QString::fromUtf8(QUrl::toPercentEncoding(*id)));
}

// Makes a new view model for each opening. The final true passes it to the opener, which has to
// delete it once the page is closed; an id without a page here is ignored.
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
    const PackageInfo& info = m_services.holders.global().packageInfo();
    auto* model = new AboutModel(m_services, info.version, info.buildNumber,
                                 AboutModel::platformName(QSysInfo::kernelType()), m_services.osVersionLabel());
    m_services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/AboutPage.qml")), model,
                        t(QStringLiteral("about")), true);
}

} // namespace kestivo
