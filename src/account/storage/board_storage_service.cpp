/*
 * Keeps the account's local data in a key-value store: the remembered sign-in, the cached user and
 * subscription records, and a few small settings. Passwords go to the system's secure store first
 * and to a protected preference only when that fails; cached records are protected as well. Reads
 * treat absent or malformed settings as unset, while the cached records report a parse failure.
 * The providers at the end hold one storage and one service built lazily over it, so a storage has
 * to be injected before the service is first requested.
 */
#include "account/storage/board_storage_service.h"

#include "common/security/protected_text.h"
#include "common/security/secure_storage.h"

#include <vector>

namespace kestivo::account {

namespace {
// These names address data already on users' machines; changing one orphans the stored value. The
// remembered e-mail of the sign-in form and the signed-in user's e-mail have separate keys because
// only the second is cleared at sign-out.
const QString kSavedEmail = QStringLiteral("xboard_saved_email");
const QString kRememberPassword = QStringLiteral("xboard_remember_password");
const QString kSecurePassword = QStringLiteral("xboard_saved_password_v2");
const QString kPasswordFallback = QStringLiteral("xboard_pwd_obf_v1");
const QString kLegacyPassword = QStringLiteral("xboard_saved_password");
const QString kUserEmail = QStringLiteral("xboard_user_email");
const QString kOssMode = QStringLiteral("xboard_oss_mode");
const QString kPendingOssSync = QStringLiteral("xboard_pending_oss_sync");
const QString kDualToggle = QStringLiteral("xboard_dual_toggle_cache");

// A failed operation and a successful one that answered false count alike.
bool isTrue(const Result<bool>& r)
{
    return r.isSuccess() && r.data();
}
} // namespace

// The key locates the record and is also used by clearAuthData, the type name goes into parse
// exceptions, and the two messages serve failed saving and failed parsing.
const CachedRecordSpec CachedRecordSpec::domainUser { QStringLiteral("xboard_domain_user"),
                                                      QStringLiteral("DomainUser"),
                                                      QStringLiteral("保存领域用户信息失败"),
                                                      QStringLiteral("解析领域用户信息失败") };
const CachedRecordSpec CachedRecordSpec::domainSubscription { QStringLiteral("xboard_domain_subscription"),
                                                              QStringLiteral("DomainSubscription"),
                                                              QStringLiteral("保存领域订阅信息失败"),
                                                              QStringLiteral("解析领域订阅信息失败") };

// QCoro tasks start at once, so the clean-up already uses m_storage inside the initialiser list;
// m_storage must stay declared ahead of m_legacyCleanup.
BoardStorageService::BoardStorageService(std::shared_ptr<StorageInterface> storage)
    : m_storage(std::move(storage))
    , m_legacyCleanup(removeLegacyPassword())
{ }

// The old password entry is only deleted, never taken over into the current storage.
QCoro::Task<> BoardStorageService::removeLegacyPassword()
{
    const auto stored = co_await m_storage->getString(kLegacyPassword);
    if (stored.isSuccess() && stored.data())
        co_await m_storage->remove(kLegacyPassword);
}

// Stores the e-mail and the flag, then places or removes the password. The answer covers the
// e-mail and the flag only, not the outcome for the password.
QCoro::Task<Result<bool>> BoardStorageService::saveCredentials(QString email, QString password, bool remember)
{
    const auto r1 = co_await m_storage->setString(kSavedEmail, email);
    const auto r2 = co_await m_storage->setBool(kRememberPassword, remember);
    // Stays false when the secure store throws or answers with an error, and both cases lead to
    // the fallback branch.
    bool secureStored = false;
    try {
        SecureStoreAnswer answer;
        if (remember)
            answer = co_await SecureStorage::instance().write(kSecurePassword, password);
        else
            answer = co_await SecureStorage::instance().remove(kSecurePassword);
        secureStored = answer.ok();
    } catch (const std::exception&) { }
    if (secureStored) {
        // Once the secure store has done its part, an older fallback copy has to go; otherwise
        // getSavedPassword could later return an outdated password from it.
        co_await m_storage->remove(kPasswordFallback);
    } else {
        // Never in the clear: only the per-user protected form goes into the preference.
        try {
            if (remember) {
                const QString sealed = co_await protectText(password);
                co_await m_storage->setString(kPasswordFallback, sealed);
            } else
                co_await m_storage->remove(kPasswordFallback);
        } catch (const std::exception&) { }
    }
    co_return Result<bool>::success(isTrue(r1) && isTrue(r2));
}

// Reads in the order saveCredentials prefers: the secure store, then the protected preference. An
// empty value, an error or an exception in the first leads to the second; failure there means no
// password.
QCoro::Task<std::optional<QString>> BoardStorageService::getSavedPassword()
{
    try {
        const SecureStoreRead secure = co_await SecureStorage::instance().read(kSecurePassword);
        if (secure.value && !secure.value->isEmpty())
            co_return secure.value;
    } catch (const std::exception&) { }
    try {
        const auto fallback = co_await m_storage->getString(kPasswordFallback);
        if (fallback.isFailure() || !fallback.data() || fallback.data()->isEmpty())
            co_return std::nullopt;
        co_return co_await unprotectText(*fallback.data());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> BoardStorageService::getSavedEmail()
{
    const auto r = co_await m_storage->getString(kSavedEmail);
    co_return r.isSuccess() ? r.data() : std::nullopt;
}

QCoro::Task<bool> BoardStorageService::getRememberPassword()
{
    const auto r = co_await m_storage->getBool(kRememberPassword);
    co_return r.isSuccess() && r.data().value_or(false);
}

// Always succeeds: the three getters turn their storage failures into a missing value or false, so
// the caller checks the fields.
QCoro::Task<Result<SavedCredentials>> BoardStorageService::getSavedCredentials()
{
    SavedCredentials credentials;
    credentials.email = co_await getSavedEmail();
    credentials.password = co_await getSavedPassword();
    credentials.rememberPassword = co_await getRememberPassword();
    co_return Result<SavedCredentials>::success(std::move(credentials));
}

QCoro::Task<Result<bool>> BoardStorageService::saveUserEmail(QString email)
{
    co_return co_await m_storage->setString(kUserEmail, email);
}

QCoro::Task<Result<std::optional<QString>>> BoardStorageService::getUserEmail()
{
    co_return co_await m_storage->getString(kUserEmail);
}

// A missing JSON form, a dump that throws or failed protection gives a storage failure before
// anything is written, so the earlier record stays in place.
QCoro::Task<Result<bool>> BoardStorageService::saveCachedJson(CachedRecordSpec spec, std::optional<Json> json)
{
    QString protectedText;
    try {
        if (!json)
            throw std::runtime_error("record has no JSON form");
        protectedText = co_await protectText(QString::fromStdString(json->dump()));
    } catch (const std::exception&) {
        co_return Result<bool>::failure(
            BoardStorageException(spec.saveFailedMessage, QStringLiteral("write"), spec.key));
    }
    co_return co_await m_storage->setString(spec.key, protectedText);
}

BoardExceptionPtr BoardStorageService::parseFailure(const CachedRecordSpec& spec)
{
    return std::make_shared<BoardParseException>(spec.parseFailedMessage, spec.dataType);
}

// Callers can tell three outcomes apart: a storage failure is passed on, a record that was never
// saved is a success without a value, and unreadable content is a parse failure.
QCoro::Task<Result<std::optional<Json>>> BoardStorageService::getCachedJson(CachedRecordSpec spec)
{
    using R = Result<std::optional<Json>>;
    const auto stored = co_await m_storage->getString(spec.key);
    if (stored.isFailure())
        co_return R::failure(stored.exceptionPtr());
    if (!stored.data())
        co_return R::success(std::nullopt);
    try {
        // Older versions kept the plain JSON; it is read as it is.
        const auto unprotected = co_await unprotectText(*stored.data());
        // Text that was never protected yields no value from unprotectText, so the stored text
        // itself is parsed.
        const QString text = unprotected.value_or(*stored.data());
        const std::string utf8 = text.toStdString();
        Json json = Json::parse(utf8);
        // Valid JSON such as "[]" or "null" is still no record, so it takes the same path as a
        // syntax error.
        if (!json.is_object())
            throw std::runtime_error("not an object");
        co_return R::success(std::move(json));
    } catch (const std::exception&) {
        co_return R::failure(parseFailure(spec));
    }
}

// Removes the signed-in e-mail and the cached records. The remembered e-mail, password and flag
// have other keys and survive, so the sign-in form can still be filled in.
QCoro::Task<Result<bool>> BoardStorageService::clearAuthData()
{
    // The removals are all started first and awaited afterwards; one that fails turns the answer
    // to false without stopping the others.
    std::vector<QCoro::Task<Result<bool>>> removals;
    for (const QString& key :
         { kUserEmail, QStringLiteral("xboard_user_info"), QStringLiteral("xboard_subscription_info"),
           CachedRecordSpec::domainUser.key, CachedRecordSpec::domainSubscription.key })
        removals.push_back(m_storage->remove(key));
    bool all = true;
    for (auto& removal : removals) {
        const auto removed = co_await std::move(removal);
        all = isTrue(removed) && all;
    }
    co_return Result<bool>::success(all);
}

// An unset value and a failed read both give mode 0.
QCoro::Task<int> BoardStorageService::getOssMode()
{
    const auto r = co_await m_storage->getInt(kOssMode);
    co_return r.isSuccess() && r.data() ? int(*r.data()) : 0;
}

QCoro::Task<> BoardStorageService::setOssMode(int mode)
{
    // Values other than 0 and 1 are ignored, and the stored mode stays as it was.
    if (mode == 0 || mode == 1)
        co_await m_storage->setInt(kOssMode, mode);
}

QCoro::Task<> BoardStorageService::clearOssMode()
{
    co_await m_storage->remove(kOssMode);
}

QCoro::Task<std::optional<PendingOssSync>> BoardStorageService::getPendingOssSync()
{
    const auto stored = co_await m_storage->getString(kPendingOssSync);
    if (stored.isFailure() || !stored.data() || stored.data()->isEmpty())
        co_return std::nullopt;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check catches.
    const Json json = Json::parse(stored.data()->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        co_return std::nullopt;
    const Json e = json.value("e", Json());
    const Json v = json.value("v", Json());
    if (!(e.is_string() || e.is_null()) || !(v.is_number() || v.is_null()))
        co_return std::nullopt;
    if (!e.is_string() || e.get<std::string>().empty() || !v.is_number())
        co_return std::nullopt;
    // Read as a double so that 1.0 is accepted while 0.5 is refused; reading an int would cut 0.5
    // down to 0 and let it pass.
    const double mode = v.get<double>();
    if (mode != 0 && mode != 1)
        co_return std::nullopt;
    co_return PendingOssSync { QString::fromStdString(e.get<std::string>()), int(mode) };
}

QCoro::Task<> BoardStorageService::setPendingOssSync(QString email, int mode)
{
    // Applies the same limits as the reader, so a pair that would be refused later is never
    // written.
    if (email.isEmpty() || (mode != 0 && mode != 1))
        co_return;
    const Json json = { { "e", email.toStdString() }, { "v", mode } };
    co_await m_storage->setString(kPendingOssSync, QString::fromStdString(json.dump()));
}

QCoro::Task<> BoardStorageService::clearPendingOssSync()
{
    co_await m_storage->remove(kPendingOssSync);
}

// The text form leaves room for a third answer: "1" is true, "0" is false, and an unset, failed or
// unknown value is none.
QCoro::Task<std::optional<bool>> BoardStorageService::getCachedDualToggle()
{
    const auto r = co_await m_storage->getString(kDualToggle);
    if (r.isSuccess() && r.data() == QStringLiteral("1"))
        co_return true;
    if (r.isSuccess() && r.data() == QStringLiteral("0"))
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<> BoardStorageService::setCachedDualToggle(bool value)
{
    co_await m_storage->setString(kDualToggle, value ? QStringLiteral("1") : QStringLiteral("0"));
}

namespace {
// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
std::shared_ptr<StorageInterface>& storageSlot()
{
    static std::shared_ptr<StorageInterface> storage;
    return storage;
}
std::unique_ptr<BoardStorageService>& serviceSlot()
{
    static std::unique_ptr<BoardStorageService> service;
    return service;
}
} // namespace

void AccountStorageProviders::overrideStorage(std::shared_ptr<StorageInterface> storage)
{
    storageSlot() = std::move(storage);
    // The old service still holds the previous storage, so it is dropped and the next
    // storageService() call builds one over the new storage. References handed out earlier become
    // invalid here.
    serviceSlot().reset();
}

std::shared_ptr<StorageInterface> AccountStorageProviders::storage()
{
    if (!storageSlot())
        throw std::logic_error("storageProvider was not injected: override it with a SharedPrefsStorage over the "
                               "preferences before the application starts");
    return storageSlot();
}

// Builds the service on first use, and throws through storage() if nothing was injected. The
// reference holds until overrideStorage or resetForTests.
BoardStorageService& AccountStorageProviders::storageService()
{
    if (!serviceSlot())
        serviceSlot() = std::make_unique<BoardStorageService>(storage());
    return *serviceSlot();
}

// Afterwards storage() throws again until a new storage is injected.
void AccountStorageProviders::resetForTests()
{
    serviceSlot().reset();
    storageSlot().reset();
}

} // namespace kestivo::account
