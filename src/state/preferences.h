#pragma once

// The application's preferences: the persisted configuration under "config"
// and typed flags and texts under their owners' keys in the key-value store. Every operation first waits for the store;
// when the store could not be opened, reads give their default and writes do
// nothing.

#include "common/storage/key_value_store.h"
#include "models/clash_config.h"
#include "models/config.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class Preferences {
public:
    /// Over the given store; null stands for a store that failed to open.
    explicit Preferences(std::shared_ptr<KeyValueStore> store);

    /// True when the store opened.
    QCoro::Task<bool> isInit();

    QCoro::Task<bool> getFlag(QString key, bool defaultValue = false);
    QCoro::Task<> setFlag(QString key, bool value);
    QCoro::Task<std::optional<QString>> getStringValue(QString key);
    QCoro::Task<> setStringValue(QString key, QString value);
    /// Removes the key; write failures are ignored.
    QCoro::Task<> removeValue(QString key);

    /// The stored configuration, none when there is none. A stored theme mode
    /// "system" is replaced by the platform's current brightness and saved.
    /// Throws std::invalid_argument (or a JSON error) for a damaged document,
    /// and KeyValueStore::TypeError when "config" holds no text.
    QCoro::Task<std::optional<Config>> getConfig();
    /// The store's answer; false when the store is missing or the write fails.
    QCoro::Task<bool> saveConfig(Config config);

    /// The legacy core patch of older versions; throws for a damaged one.
    QCoro::Task<std::optional<ClashConfig>> getClashConfig();
    /// Removes the legacy core patch once it has been migrated.
    QCoro::Task<> clearClashConfig();

    /// Copies the text stored under "config" (a value of another type as its
    /// JSON) into a file of its own beside the store file
    /// ("<store>.config.corrupt", numbered when taken; owner only), so that a
    /// document that does not read survives the next save. Answers the
    /// file's path; none when nothing is stored. Throws
    /// when the copy cannot be written.
    QCoro::Task<std::optional<QString>> setAsideStoredConfig();
    /// Whether a configuration kept aside lies beside the store file (a
    /// damaged store file, "<store>.corrupt", or a "config" that did not
    /// read, "<store>.config.corrupt"): it may name profiles that the
    /// configuration in use does not.
    bool hasKeptAsideConfiguration() const;

    /// Read after reloading the store file, for a second process sharing
    /// it. None, or the fallback stack, on any failure.
    QCoro::Task<std::optional<bool>> readIpv6IntentFresh();
    QCoro::Task<TunStack> readAndroidTunStackFresh();

    /// Whether the platform shows a dark appearance; replaceable by tests.
    void setPlatformIsDark(std::function<bool()> isDark) { m_platformIsDark = std::move(isDark); }

    std::shared_ptr<KeyValueStore> store() const { return m_store; }

private:
    QCoro::Task<Config> normalizeThemeMode(Config config);
    std::optional<Json> storedConfigJson();

    std::shared_ptr<KeyValueStore> m_store;
    std::function<bool()> m_platformIsDark;
};

/// The process-wide instance, created on first use.
Preferences& preferences();

} // namespace kestivo
