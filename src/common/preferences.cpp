#include "common/preferences.h"

namespace kestivo {

namespace {
const QString kClashConfigKey = QStringLiteral("clash_config");
} // namespace

Preferences::Preferences()
    : m_store(KeyValueStore::shared())
{ }

Preferences::Preferences(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store))
{ }

Preferences& preferences()
{
    static Preferences instance;
    return instance;
}

QCoro::Task<bool> Preferences::isInit()
{
    co_return m_store != nullptr;
}

// A value of another type under the key, or a file that cannot be written,
// reads as absent and writes as a no-op: callers of these accessors treat
// preferences as best effort.

QCoro::Task<bool> Preferences::getFlag(QString key, bool defaultValue)
{
    if (!m_store)
        co_return defaultValue;
    try {
        co_return m_store->getBool(key).value_or(defaultValue);
    } catch (const std::exception&) {
        co_return defaultValue;
    }
}

QCoro::Task<> Preferences::setFlag(QString key, bool value)
{
    if (!m_store)
        co_return;
    try {
        m_store->setBool(key, value);
    } catch (const std::exception&) { }
}

QCoro::Task<std::optional<QString>> Preferences::getStringValue(QString key)
{
    if (!m_store)
        co_return std::nullopt;
    try {
        co_return m_store->getString(key);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> Preferences::setStringValue(QString key, QString value)
{
    if (!m_store)
        co_return;
    try {
        m_store->setString(key, value);
    } catch (const std::exception&) { }
}

QCoro::Task<> Preferences::clearClashConfig()
{
    if (!m_store)
        co_return;
    try {
        m_store->remove(kClashConfigKey);
    } catch (const std::exception&) { }
}

} // namespace kestivo
