/*
 * Moves the session token between a cache in memory and a storage slot shared by the whole
 * process, and announces changes of the sign-in state. A read tries the cache, then secure
 * storage, then the preferences. Without an installed storage a read fails, a save stays in memory
 * and a clear still succeeds. The manager may be destroyed while a storage call is awaited, so its
 * coroutines check a QPointer before they touch their fields again.
 */
#include "boardsdk/token_manager.h"

#include "common/humanize_error.h"
#include "common/log/ignored_failure.h"
#include "common/security/legacy_mask.h"
#include "common/security/protected_text.h"
#include "common/security/url_obfuscation.h"

#include "boardsdk/sdk_logger.h"
#include "common/build_values.h"

#include <QPointer>

namespace kestivo::boardsdk {

namespace {

// A function-local static is built on first use, so the slot is ready whatever the order in which
// other static objects are set up.
std::shared_ptr<TokenStorage>& storageSlot()
{
    static std::shared_ptr<TokenStorage> slot;
    return slot;
}

std::shared_ptr<TokenStorage> requireStorage()
{
    auto storage = storageSlot();
    if (!storage)
        throw std::runtime_error("no token storage installed");
    return storage;
}

} // namespace

void TokenManager::setStorage(std::shared_ptr<TokenStorage> storage)
{
    storageSlot() = std::move(storage);
}
std::shared_ptr<TokenStorage> TokenManager::storage()
{
    return storageSlot();
}

std::optional<QString> TokenManager::unmaskLegacy(const QString& stored)
{
    return readLegacyObfText(stored);
}

// The UTF-8 bytes are XORed with the mask and written as Base64 behind the "obf:" mark; without a
// mask there is no result.
std::optional<QString> TokenManager::maskLegacy(const QString& token)
{
    const auto mask = legacyMask(kObfMaskSetting);
    if (!mask)
        return std::nullopt;
    const QByteArray bytes = xorWithKey(token.toUtf8(), *mask);
    return QStringLiteral("obf:") + QString::fromLatin1(bytes.toBase64());
}

// A thrown error and a failed answer both end in the warning below instead of reaching the caller.
// The token is a reference, so the caller must keep it alive until the await is over.
QCoro::Task<> TokenManager::storeToken(const QString& token)
{
    auto storage = storageSlot();
    std::optional<QString> failure;
    try {
        if (!storage)
            throw std::runtime_error("no token storage installed");
        const SecureStoreAnswer written = co_await storage->writeSecure(kStorageKey, token);
        if (!written.ok())
            failure = written.error;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        // Kept in memory for this run only; a plain-text copy in the
        // preferences would outlive the session unprotected.
        SdkLogger::w(QStringLiteral("[TokenManager] Secure storage write failed, token kept in memory only: ")
                     + *failure);
        co_return;
    }
    // Reached only after a successful write, so the preference copy is not removed before secure
    // storage holds the token.
    try {
        storage->removePreference(kStorageKey);
    } catch (...) {
        logIgnoredFailure(u"TokenManager");
    }
}

QCoro::Task<std::optional<QString>> TokenManager::readStoredToken()
{
    // The local pointer keeps the storage alive across the awaits even if setStorage replaces it
    // meanwhile.
    auto storage = requireStorage();
    std::optional<QString> failure;
    try {
        const SecureStoreRead secure = co_await storage->readSecure(kStorageKey);
        if (!secure.ok()) {
            failure = secure.error;
        } else if (secure.value && !secure.value->isEmpty()) {
            // A plain copy beside it is a move cut short after its write, or
            // an older version's: the stored token is the one in use, and
            // the copy must not outlive it in the clear.
            try {
                storage->removePreference(kStorageKey);
            } catch (...) {
                logIgnoredFailure(u"TokenManager");
            }
            co_return secure.value;
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A failed secure read is only logged, since the preferences may still hold a copy.
    if (failure)
        SdkLogger::w(QStringLiteral("[TokenManager] Reading secure storage failed: ") + *failure);
    std::optional<QString> legacy;
    try {
        legacy = storage->readPreference(kStorageKey);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!legacy || legacy->isEmpty())
        co_return std::nullopt;
    // Must come before the move below, or the masked text would be stored as if it were the token.
    if (legacy->startsWith(QLatin1String("obf:")))
        co_return unmaskLegacy(*legacy);
    // storeToken swallows its failures, so the token is returned even when the move fails; the
    // plain copy then stays and the next read can try again.
    co_await storeToken(*legacy);
    co_return legacy;
}

void TokenManager::startInitialRead()
{
    // A QCoro task runs from the call on and finishes without its handle, so nobody sees its
    // exceptions; initialRead therefore catches them itself.
    initialRead();
}

QCoro::Task<> TokenManager::initialRead()
{
    QPointer<TokenManager> self(this);
    try {
        auto token = co_await readStoredToken();
        if (!self)
            co_return;
        if (token && !token->isEmpty()) {
            // A token cached while this read was waiting, by saveToken for example, is kept over
            // the one just read.
            if (!m_cached)
                m_cached = token;
            setState(AuthState::authenticated);
        } else {
            setState(AuthState::unauthenticated);
        }
    } catch (...) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to initialize token state"),
                     errorText(std::current_exception()));
        if (self)
            setState(AuthState::unauthenticated);
    }
}

QCoro::Task<std::optional<QString>> TokenManager::getToken()
{
    // A copy: QCoro's promise moves from what co_return hands it, which would
    // empty the cache after the first request.
    if (m_cached)
        co_return std::optional<QString>(m_cached);
    QPointer<TokenManager> self(this);
    try {
        auto token = co_await readStoredToken();
        if (!self)
            co_return token;
        // When no token is found the cache stays unset, and the next call asks the storage again.
        m_cached = token;
        setState(token && !token->isEmpty() ? AuthState::authenticated : AuthState::unauthenticated);
        co_return token;
    } catch (...) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to get token"), errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<> TokenManager::saveToken(QString token)
{
    QPointer<TokenManager> self(this);
    try {
        co_await storeToken(token);
        if (!self)
            co_return;
        // Also reached when storeToken could only log a warning, so the session still works for
        // this run.
        m_cached = token;
        setState(AuthState::authenticated);
    } catch (...) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to save token"), errorText(std::current_exception()));
        if (self)
            setState(AuthState::unauthenticated);
        throw;
    }
}

QCoro::Task<> TokenManager::clearToken()
{
    QPointer<TokenManager> self(this);
    try {
        co_await deletePersistedToken();
        if (!self)
            co_return;
        m_cached.reset();
        setState(AuthState::unauthenticated);
    } catch (...) {
        SdkLogger::e(QStringLiteral("[TokenManager] Failed to clear token"), errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<> TokenManager::deletePersistedToken()
{
    auto storage = storageSlot();
    if (!storage)
        co_return;
    // Each removal has its own try block, so a failure in secure storage does not keep the
    // preference copy from being removed.
    try {
        co_await storage->removeSecure(kStorageKey);
    } catch (...) {
        logIgnoredFailure(u"TokenManager");
    }
    try {
        storage->removePreference(kStorageKey);
    } catch (...) {
        logIgnoredFailure(u"TokenManager");
    }
}

void TokenManager::dispose()
{
    // Silences the signal only; state() keeps following later changes.
    m_disposed = true;
}

void TokenManager::setState(AuthState state)
{
    // The state starts as unauthenticated, so a first read that finds no token emits nothing.
    if (state == m_state)
        return;
    // Set before the signal, so that a slot calling state() sees the new value.
    m_state = state;
    if (!m_disposed)
        Q_EMIT stateChanged(state);
}

} // namespace kestivo::boardsdk
