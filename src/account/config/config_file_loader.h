#pragma once

// Reads the start-up settings from the configuration asset shipped inside the
// application (":/assets/config/config.yaml"), then lets the build values
// ("OSS_URL_1".."OSS_URL_4", "PANEL_TYPE", "API_PREFIX") take precedence.
// Values are read by their kind: a key present with a value of another kind
// fails the whole asset, nothing is coerced.

#include "account/config/config_settings.h"
#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo::account {

class ConfigFileLoader {
public:
    static constexpr const char* kAssetName = "assets/config/config.yaml";

    /// The asset's settings with the build values applied; the fallback
    /// settings (without build values) when the asset cannot be read or
    /// parsed. Never fails.
    static QCoro::Task<ConfigSettings> loadFromFile();
    /// The whole asset as a JSON map; an empty map on any failure.
    static QCoro::Task<Json> loadExtendedConfig();

    /// The settings a YAML text names, before the build values. Throws
    /// std::invalid_argument for text that is not YAML or has a key of the
    /// wrong kind.
    static ConfigSettings parseYamlString(const QString& text);
    /// Build-time sources, panel kind and API prefix over the settings.
    static ConfigSettings applyBuildDefineOverrides(ConfigSettings settings);

    /// Where the asset is read from (a resource path by default).
    static QString assetPath();
    static void setAssetPath(const QString& path);
};

class ConfigFileLoaderHelper {
public:
    /// The asset's subscription section; preferEncrypt false on any failure.
    static QCoro::Task<SubscriptionSettings> getSubscriptionSettings();
    /// False when the build value "PREFER_ENCRYPT" says no ("no", "false",
    /// "0"), else the asset's preference.
    static QCoro::Task<bool> getPreferEncrypt();
    /// The client certificate entry: a path that is switched off.
    static Json getCertificateConfig();
};

} // namespace kestivo::account
