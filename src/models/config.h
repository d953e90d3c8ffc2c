#pragma once

// The application's configuration document: every setting the user can
// change, the profiles and the core patch, stored as one JSON document under
// the preference key "config".

#include "common/record.h"
#include "common/record_codecs.h"
#include "common/security/protected_url_codec.h"
#include "enum/enums.h"
#include "models/clash_config.h"
#include "models/profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

// Appearance choices of the interface toolkit, stored by these names.
KESTIVO_ENUM(ThemeMode, system, light, dark)
KESTIVO_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow, fruitSalad)

namespace config_defaults {
/// A public connectivity check over plain HTTP that answers 204.
inline const QString testUrl = QStringLiteral("http://cp.cloudflare.com/generate_204");
/// Hosts that bypass the system proxy: busy mainland services, then local
/// and private networks ("172.2*" is one pattern).
const QStringList& bypassDomain();
/// Colours offered for the theme, ARGB.
const QList<qint64>& primaryColors();
/// The seed colour used when none is chosen, ARGB.
constexpr qint64 seedColor = 0xFF29C9F2;
} // namespace config_defaults

struct AppSettingProps {
    /// Interface language ("zh_CN", "en"); none selects "zh_CN".
    std::optional<QString> locale;
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = config_defaults::testUrl;
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = true;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    bool logCapture = false;
    RecoveryStrategy recoveryStrategy = RecoveryStrategy::compatible;
    KESTIVO_RECORD(AppSettingProps, KESTIVO_FIELD(locale), KESTIVO_FIELD(onlyStatisticsProxy),
                   KESTIVO_FIELD(autoLaunch), KESTIVO_FIELD(silentLaunch), KESTIVO_FIELD(autoRun),
                   KESTIVO_FIELD(openLogs), KESTIVO_FIELD(closeConnections), KESTIVO_FIELD(testUrl),
                   KESTIVO_FIELD(isAnimateToPage), KESTIVO_FIELD(autoCheckUpdate), KESTIVO_FIELD(showLabel),
                   KESTIVO_FIELD(disclaimerAccepted), KESTIVO_FIELD(minimizeOnExit), KESTIVO_FIELD(hidden),
                   KESTIVO_FIELD(developerMode), KESTIVO_FIELD(logCapture), KESTIVO_FIELD(recoveryStrategy))

    /// None gives the defaults; an object that does not read fails.
    static AppSettingProps safeFromJson(const std::optional<Json>& j);
};

struct TextScale {
    bool enable = false;
    /// Any JSON number, kept as given.
    Json scale = 1.0;
    KESTIVO_RECORD(TextScale, KESTIVO_FIELD(enable), KESTIVO_FIELD_CODEC(scale, "scale", record::JsonNumberCodec))
};

struct ThemeProps {
    std::optional<qint64> primaryColor;
    QList<qint64> primaryColors = config_defaults::primaryColors();
    ThemeMode themeMode = ThemeMode::light;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;
    KESTIVO_RECORD(ThemeProps, KESTIVO_FIELD(primaryColor), KESTIVO_FIELD(primaryColors), KESTIVO_FIELD(themeMode),
                   KESTIVO_FIELD(schemeVariant), KESTIVO_FIELD(pureBlack), KESTIVO_FIELD(textScale))

    /// None, or anything that does not read, gives the default appearance.
    static ThemeProps safeFromJson(const std::optional<Json>& j);
};

/// The appearance with every default.
inline const ThemeProps defaultThemeProps {};

struct NetworkProps {
    bool systemProxy = true;
    QStringList bypassDomain = config_defaults::bypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    KESTIVO_RECORD(NetworkProps, KESTIVO_FIELD(systemProxy), KESTIVO_FIELD(bypassDomain), KESTIVO_FIELD(routeMode),
                   KESTIVO_FIELD(autoSetSystemDns))
};

struct AccessControl {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QStringList acceptList;
    QStringList rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;
    KESTIVO_RECORD(AccessControl, KESTIVO_FIELD(enable), KESTIVO_FIELD(mode), KESTIVO_FIELD(acceptList),
                   KESTIVO_FIELD(rejectList), KESTIVO_FIELD(sort), KESTIVO_FIELD(isFilterSystemApp),
                   KESTIVO_FIELD(isFilterNonInternetApp))
};

struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = true;
    bool allowBypass = true;
    AccessControl accessControl;
    KESTIVO_RECORD(VpnProps, KESTIVO_FIELD(enable), KESTIVO_FIELD(systemProxy), KESTIVO_FIELD(ipv6),
                   KESTIVO_FIELD(allowBypass), KESTIVO_FIELD(accessControl))
};

struct ProxiesStyle {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    /// Regular expression on a group's name -> icon; the first match wins.
    OrderedMap<QString, QString> iconMap;
    KESTIVO_RECORD(ProxiesStyle, KESTIVO_FIELD(type), KESTIVO_FIELD(sortType), KESTIVO_FIELD(layout),
                   KESTIVO_FIELD(iconStyle), KESTIVO_FIELD(cardType), KESTIVO_FIELD(iconMap))

    /// The icon of the first iconMap entry whose expression matches the group
    /// name (case-sensitive; an invalid expression never matches).
    std::optional<QString> iconFor(const QString& groupName) const;
};

struct WindowProps {
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;
    KESTIVO_RECORD(WindowProps, KESTIVO_FIELD(width), KESTIVO_FIELD(height), KESTIVO_FIELD(top), KESTIVO_FIELD(left))
};

struct Script {
    QString id;
    QString label;
    QString content;
    KESTIVO_RECORD(Script, KESTIVO_REQUIRED(id), KESTIVO_REQUIRED(label), KESTIVO_REQUIRED(content))
};

struct ScriptProps {
    std::optional<QString> currentId;
    QList<Script> scripts;
    KESTIVO_RECORD(ScriptProps, KESTIVO_FIELD(currentId), KESTIVO_FIELD(scripts))

    /// The first script whose id is currentId.
    std::optional<Script> currentScript() const;
    /// currentId while a script with that id exists.
    std::optional<QString> realId() const;
};

/// Remote backup target. The password is stored in the protected form of
/// stored secrets.
struct DAV {
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");
    KESTIVO_RECORD(DAV, KESTIVO_REQUIRED(uri), KESTIVO_REQUIRED(user),
                   KESTIVO_REQUIRED_HIDDEN_CODEC(password, "password", ProtectedSecretCodec), KESTIVO_FIELD(fileName))
};

struct HotKeyAction {
    HotAction action = HotAction::start;
    /// Key code of the hot-key service.
    std::optional<int> key;
    OrderedSet<KeyboardModifier> modifiers;
    KESTIVO_RECORD(HotKeyAction, KESTIVO_REQUIRED(action), KESTIVO_FIELD(key), KESTIVO_FIELD(modifiers))
};

struct Config {
    AppSettingProps appSetting;
    QList<Profile> profiles;
    QList<HotKeyAction> hotKeyActions;
    std::optional<QString> currentProfileId;
    bool overrideDns = false;
    std::optional<DAV> dav;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps;
    ProxiesStyle proxiesStyle;
    WindowProps windowProps;
    ClashConfig patchClashConfig;
    ScriptProps scriptProps;
    /// Process name -> target (a group or built-in policy).
    OrderedMap<QString, QString> appRoutingRules;
    KESTIVO_RECORD(Config, KESTIVO_FIELD(appSetting), KESTIVO_FIELD(profiles), KESTIVO_FIELD(hotKeyActions),
                   KESTIVO_FIELD(currentProfileId), KESTIVO_FIELD(overrideDns), KESTIVO_FIELD(dav),
                   KESTIVO_FIELD(networkProps), KESTIVO_FIELD(vpnProps),
                   KESTIVO_FIELD_CODEC(themeProps, "themeProps", record::SafeRecordCodec<ThemeProps>),
                   KESTIVO_FIELD(proxiesStyle), KESTIVO_FIELD(windowProps), KESTIVO_FIELD(patchClashConfig),
                   KESTIVO_FIELD(scriptProps), KESTIVO_FIELD(appRoutingRules))

    /// Reads a stored document: first moves the access-control settings that
    /// older versions kept at the top ("accessControl", "isAccessControl")
    /// into "vpnProps" (a failure there is ignored), then reads as fromJson.
    static Config compatibleFromJson(const Json& document);

    /// The first profile whose id is currentProfileId.
    std::optional<Profile> currentProfile() const;
};

} // namespace kestivo
