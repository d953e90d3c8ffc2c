#pragma once

// One operation per item the account layer keeps: saved credentials, the
// signed-in e-mail, cached account records, the configuration-source mode and
// its pending synchronisation, and the dual-mode cache. Preferences go through
// the StorageInterface; the remembered password goes to the secure store, and
// only while that fails, protected per user into a preference. Nothing here
// throws.

#include "account/models/result.h"
#include "account/storage/storage_interface.h"
#include "common/json.h"
#include "common/security/data_protection.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo::account {

struct SavedCredentials {
    std::optional<QString> email;
    std::optional<QString> password;
    bool rememberPassword = false;
    bool operator==(const SavedCredentials&) const = default;
};

struct PendingOssSync {
    QString email;
    int mode = 0;
    bool operator==(const PendingOssSync&) const = default;
};

/// Where and how one cached account record is kept.
struct CachedRecordSpec {
    QString key;
    QString dataType;
    QString saveFailedMessage;
    QString parseFailedMessage;

    static const CachedRecordSpec domainUser;
    static const CachedRecordSpec domainSubscription;
};

class BoardStorageService {
public:
    /// Starts removing the plain password older versions kept.
    explicit BoardStorageService(std::shared_ptr<StorageInterface> storage);

    QCoro::Task<Result<bool>> saveCredentials(QString email, QString password, bool remember);
    QCoro::Task<Result<SavedCredentials>> getSavedCredentials();
    QCoro::Task<std::optional<QString>> getSavedEmail();
    QCoro::Task<bool> getRememberPassword();
    QCoro::Task<std::optional<QString>> getSavedPassword();

    QCoro::Task<Result<bool>> saveUserEmail(QString email);
    QCoro::Task<Result<std::optional<QString>>> getUserEmail();

    /// Caches a record (anything with toJson()/fromJson()) protected under
    /// its key; the domain user and subscription use the specs above.
    template <typename R> QCoro::Task<Result<bool>> saveCachedRecord(CachedRecordSpec spec, R record)
    {
        std::optional<Json> json;
        try {
            // Records seal their credentials with the protection key while
            // they are written, so it must be loaded first.
            co_await DataProtection::instance().load();
            json = record.toJson();
        } catch (const std::exception&) { }
        co_return co_await saveCachedJson(std::move(spec), std::move(json));
    }

    template <typename R> QCoro::Task<Result<std::optional<R>>> getCachedRecord(CachedRecordSpec spec)
    {
        const auto json = co_await getCachedJson(spec);
        if (json.isFailure())
            co_return Result<std::optional<R>>::failure(json.exceptionPtr());
        if (!json.data())
            co_return Result<std::optional<R>>::success(std::nullopt);
        try {
            co_return Result<std::optional<R>>::success(R::fromJson(*json.data()));
        } catch (const std::exception&) {
            co_return Result<std::optional<R>>::failure(parseFailure(spec));
        }
    }

    /// Removes the signed-in e-mail and the cached records; credentials and
    /// modes stay. Success(true) only when every removal succeeded.
    QCoro::Task<Result<bool>> clearAuthData();

    QCoro::Task<int> getOssMode();
    QCoro::Task<> setOssMode(int mode);
    QCoro::Task<> clearOssMode();
    QCoro::Task<std::optional<PendingOssSync>> getPendingOssSync();
    QCoro::Task<> setPendingOssSync(QString email, int mode);
    QCoro::Task<> clearPendingOssSync();
    QCoro::Task<std::optional<bool>> getCachedDualToggle();
    QCoro::Task<> setCachedDualToggle(bool value);

private:
    QCoro::Task<Result<bool>> saveCachedJson(CachedRecordSpec spec, std::optional<Json> json);
    /// The stored JSON object, none when nothing is stored.
    QCoro::Task<Result<std::optional<Json>>> getCachedJson(CachedRecordSpec spec);
    static BoardExceptionPtr parseFailure(const CachedRecordSpec& spec);
    QCoro::Task<> removeLegacyPassword();

    std::shared_ptr<StorageInterface> m_storage;
    QCoro::Task<> m_legacyCleanup;
};

/// The account storage the pages and notifiers use. Start-up installs the
/// storage over the opened preferences before the first page is built.
class AccountStorageProviders {
public:
    static void overrideStorage(std::shared_ptr<StorageInterface> storage);
    /// Throws std::logic_error until overrideStorage was called.
    static std::shared_ptr<StorageInterface> storage();
    /// One service over storage(), created on first use.
    static BoardStorageService& storageService();
    static void resetForTests();
};

} // namespace kestivo::account
