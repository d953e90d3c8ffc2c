#pragma once

// The application's preferences: typed flags and texts under their owners'
// keys in the key-value store. Every operation first waits for the store;
// when the store could not be opened, reads give their default and writes do
// nothing.

#include "common/storage/key_value_store.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

class Preferences {
public:
    /// Over the process-wide store (KeyValueStore::shared()).
    Preferences();
    /// Over a given store; null stands for a store that failed to open.
    explicit Preferences(std::shared_ptr<KeyValueStore> store);

    /// True when the store opened.
    QCoro::Task<bool> isInit();

    QCoro::Task<bool> getFlag(QString key, bool defaultValue = false);
    QCoro::Task<> setFlag(QString key, bool value);
    QCoro::Task<std::optional<QString>> getStringValue(QString key);
    QCoro::Task<> setStringValue(QString key, QString value);

    /// Removes the legacy core patch once it has been migrated.
    QCoro::Task<> clearClashConfig();

    std::shared_ptr<KeyValueStore> store() const { return m_store; }

private:
    std::shared_ptr<KeyValueStore> m_store;
};

/// The process-wide instance, created on first use.
Preferences& preferences();

} // namespace kestivo
