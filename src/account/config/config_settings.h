#pragma once

// The account layer's start-up settings: the panel kind and API prefix, where
// the remote configuration document lives and how patiently to fetch it, the
// subscription preference and the log labels. Immutable values; the loader
// (config_file_loader.h) builds them from the configuration asset and the
// build values.

#include "common/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kestivo::account {

struct RemoteSourceConfig {
    QString name;
    QString url;
    /// Kept as given; the fetch sends no extra headers.
    std::optional<QMap<QString, QString>> headers;
    /// The source's own time-out; the section's applies without one.
    std::optional<std::chrono::seconds> timeout;
    /// The source's decryption key; never written to the JSON or text form.
    std::optional<QString> key;

    Json toJson() const;
    QString toString() const;
};

struct RemoteConfigSettings {
    QList<RemoteSourceConfig> sources;
    /// 0 turns the single retry round off; any larger value turns it on.
    int maxRetries = 3;
    std::chrono::seconds timeout { 10 };
    std::chrono::seconds retryDelay { 2 };

    bool validate() const;
    Json toJson() const;
    QString toString() const;
};

struct SubscriptionSettings {
    bool preferEncrypt = false;

    Json toJson() const;
    QString toString() const;
};

struct LogSettings {
    bool enabled = true;
    QString level = QStringLiteral("info");
    QString prefix = QStringLiteral("[Kestivo]");

    bool validate() const;
    Json toJson() const;
    QString toString() const;
};

struct ConfigSettings {
    QString provider;
    QString apiPrefix;
    RemoteConfigSettings remoteConfig;
    SubscriptionSettings subscription;
    LogSettings log;

    /// Used when the asset cannot be read; having no sources they fail
    /// validation.
    static ConfigSettings fallback();

    bool validate() const;
    /// Every fault, in a fixed order; addresses appear masked.
    QStringList getValidationErrors() const;
    Json toJson() const;
    QString toString() const;
};

} // namespace kestivo::account
