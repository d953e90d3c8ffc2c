#include "boardsdk/token_manager.h"

#include "boardsdk/sdk_logger.h"
#include "common/build_values.h"

#include <QPointer>

namespace kestivo::boardsdk {

namespace {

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

/// The 16-byte mask of the legacy preference form, a build-time value in hex.
std::optional<QByteArray> legacyMask()
{
    const QByteArray mask
        = QByteArray::fromHex(BuildValues::instance().value(QStringLiteral("PANEL_TOKEN_MASK")).toLatin1());
    if (mask.size() != 16)
        return std::nullopt;
    return mask;
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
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
    const auto mask = legacyMask();
    if (!mask || !stored.startsWith(QLatin1String("obf:")))
        return std::nullopt;
    const auto decoded
        = QByteArray::fromBase64Encoding(stored.mid(4).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray bytes = *decoded;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ mask->at(i % 16));
    const QString token = QString::fromUtf8(bytes);
    if (token.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return token;
}

std::optional<QString> TokenManager::maskLegacy(const QString& token)
{
    const auto mask = legacyMask();
    if (!mask)
        return std::nullopt;
    QByteArray bytes = token.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ mask->at(i % 16));
    return QStringLiteral("obf:") + QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<> TokenManager::storeToken(const QString& token)
{
    auto storage = storageSlot();
    try {
        if (!storage)
            throw std::runtime_error("no token storage installed");
        co_await storage->writeSecure(kStorageKey, token);
    } catch (...) {
        // Kept in memory for this run only; a plain-text copy in the
        // preferences would outlive the session unprotected.
        SdkLogger::w(QStringLiteral("[TokenManager] Secure storage write failed, token kept in memory only: ")
                     + errorText(std::current_exception()));
        co_return;
    }
    try {
        storage->removePreference(kStorageKey);
    } catch (...) { }
}

QCoro::Task<std::optional<QString>> TokenManager::readStoredToken()
{
    auto storage = requireStorage();
    try {
        auto secure = co_await storage->readSecure(kStorageKey);
        if (secure && !secure->isEmpty())
            co_return secure;
    } catch (...) {
        SdkLogger::w(QStringLiteral("[TokenManager] Reading secure storage failed: ")
                     + errorText(std::current_exception()));
    }
    std::optional<QString> legacy;
    try {
        legacy = storage->readPreference(kStorageKey);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!legacy || legacy->isEmpty())
        co_return std::nullopt;
    if (legacy->startsWith(QLatin1String("obf:")))
        co_return unmaskLegacy(*legacy);
    co_await storeToken(*legacy);
    co_return legacy;
}

void TokenManager::startInitialRead()
{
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
    if (m_cached)
        co_return m_cached;
    QPointer<TokenManager> self(this);
    try {
        auto token = co_await readStoredToken();
        if (!self)
            co_return token;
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
    try {
        co_await storage->removeSecure(kStorageKey);
    } catch (...) { }
    try {
        storage->removePreference(kStorageKey);
    } catch (...) { }
}

void TokenManager::dispose()
{
    m_disposed = true;
}

void TokenManager::setState(AuthState state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (!m_disposed)
        Q_EMIT stateChanged(state);
}

} // namespace kestivo::boardsdk
