#pragma once

// Fetches the remote configuration document from every configured source at
// once and keeps the first two good copies, in source order, as primary and
// backup. A round in which every source failed and at least one failed on
// data it could not read (wrong key, damaged file) raises the process-wide
// configUnreadable flag; the next good fetch lowers it.

#include "account/config/config_settings.h"
#include "account/config/config_text_client.h"
#include "account/providers/state_holder.h"
#include "common/enum_traits.h"
#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(RemoteConfigStatus, success, error)

struct ConfigResult {
    bool success = false;
    std::optional<Json> data;
    std::optional<QString> error;
    QString source;
    RemoteConfigStatus status = RemoteConfigStatus::error;
    /// The failure came from data that could not be deciphered or parsed.
    bool unreadable = false;

    static ConfigResult succeeded(Json data, QString source);
    static ConfigResult failure(QString error, QString source, bool unreadable = false);
};

struct MultiConfigResult {
    ConfigResult primary;
    ConfigResult backup;

    QString toString() const;
};

class ConfigSource {
public:
    virtual ~ConfigSource() = default;
    virtual QString name() const = 0;
    /// Never fails.
    virtual QCoro::Task<ConfigResult> fetchConfig() = 0;
};

/// A document on object storage.
class OssConfigSource : public ConfigSource {
public:
    OssConfigSource(std::shared_ptr<ConfigTextClient> client, QString url, QString name, std::chrono::seconds timeout,
                    std::optional<QString> key);
    QString name() const override { return m_name; }
    QCoro::Task<ConfigResult> fetchConfig() override;

private:
    std::shared_ptr<ConfigTextClient> m_client;
    QString m_url;
    QString m_name;
    std::chrono::seconds m_timeout;
    std::optional<QString> m_key;
};

class RemoteConfigManager {
public:
    RemoteConfigManager(QList<std::shared_ptr<ConfigSource>> sources, int maxRetries, std::chrono::seconds retryDelay);

    /// One source per settings source, each with a new client from the
    /// factory (the direct client when none is given).
    static std::shared_ptr<RemoteConfigManager> fromSettings(const RemoteConfigSettings& settings,
                                                             ConfigTextClientFactory clients = {});

    /// Every source at once; a second round only when the first had no
    /// success and retries are on. Throws std::runtime_error without sources.
    QCoro::Task<MultiConfigResult> fetchAllConfigs();

    static bool isUnreadableRound(const QList<ConfigResult>& results);
    /// False at start; listeners hear each change.
    static StateHolder<bool>& configUnreadable();

    qsizetype sourceCount() const { return m_sources.size(); }

private:
    QCoro::Task<QList<ConfigResult>> runRound();

    QList<std::shared_ptr<ConfigSource>> m_sources;
    int m_maxRetries;
    std::chrono::seconds m_retryDelay;
};

} // namespace kestivo::account
