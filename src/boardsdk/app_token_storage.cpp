/*
 * Puts two stores behind one interface: the secure calls hand back the answer of the SecureStorage
 * instance as it is, and the preference calls use the shared KeyValueStore. When that store is not
 * open, reading a preference throws while removing one does nothing.
 */
#include "boardsdk/app_token_storage.h"

#include "common/security/secure_storage.h"
#include "common/storage/key_value_store.h"

#include <stdexcept>

namespace kestivo::boardsdk {

namespace {

std::shared_ptr<KeyValueStore> openPreferences()
{
    auto store = KeyValueStore::shared();
    // An error instead of an empty answer, so that a store not yet open is not mistaken for a key
    // without a value.
    if (!store)
        throw std::runtime_error("the preferences are not open");
    return store;
}

} // namespace

QCoro::Task<SecureStoreRead> AppTokenStorage::readSecure(const QString& key)
{
    co_return co_await SecureStorage::instance().read(key);
}

QCoro::Task<SecureStoreAnswer> AppTokenStorage::writeSecure(const QString& key, const QString& value)
{
    co_return co_await SecureStorage::instance().write(key, value);
}

QCoro::Task<SecureStoreAnswer> AppTokenStorage::removeSecure(const QString& key)
{
    co_return co_await SecureStorage::instance().remove(key);
}

std::optional<QString> AppTokenStorage::readPreference(const QString& key)
{
    return openPreferences()->getString(key);
}

void AppTokenStorage::removePreference(const QString& key)
{
    // Asked on every stored read: a key that is not there costs no write.
    if (auto store = KeyValueStore::shared(); store && store->containsKey(key))
        store->remove(key);
}

} // namespace kestivo::boardsdk
