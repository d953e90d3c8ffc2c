/*
 * Keeps text values in the platform's keychain through QtKeychain, as coroutines. Each operation
 * makes a job of its own, awaits its finished signal and only then looks at the job's error, which
 * becomes an exception unless it merely says that the entry is missing. Callers reach the storage
 * through one replaceable shared instance.
 */
#include "account/security/secure_storage.h"

#include "common/async/flow_await.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kestivo::account {

namespace {

// Created on first use, so it does not depend on the initialisation order of other static objects.
std::shared_ptr<SecureStorage>& slot()
{
    static std::shared_ptr<SecureStorage> storage = std::make_shared<KeychainSecureStorage>();
    return storage;
}

template <typename JobT> std::unique_ptr<JobT> makeJob(const QString& service, const QString& key)
{
    auto job = std::make_unique<JobT>(service);
    // The caller's unique_ptr owns the job and reads its result after the signal; a job that
    // deleted itself would be freed twice.
    job->setAutoDelete(false);
    // Without a usable keychain the job fails instead of storing the value unencrypted.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Only waits: the caller must keep the job alive until this returns and check its error
// afterwards.
QCoro::Task<> run(QKeychain::Job* job)
{
    // start() reports through a queued call, so the signal cannot come
    // before the await is in place.
    job->start();
    co_await carryFlow(qCoro(job, &QKeychain::Job::finished));
}

[[noreturn]] void failWith(const QKeychain::Job& job, const char* what)
{
    // The library's text names the backend's failure, never the value.
    throw SecureStoreError(QStringLiteral("%1: %2").arg(QLatin1String(what), job.errorString()).toStdString());
}

} // namespace

SecureStorage& SecureStorage::instance()
{
    return *slot();
}

// The pointer must not be null, as instance() dereferences it unchecked.
void SecureStorage::setInstance(std::shared_ptr<SecureStorage> storage)
{
    slot() = std::move(storage);
}

KeychainSecureStorage::KeychainSecureStorage(QString service)
    : m_service(std::move(service))
{ }

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    // Tested before the general error, so that a missing entry reads as no value and does not
    // throw.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        failWith(*job, "secure store read failed");
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        failWith(*job, "secure store write failed");
}

QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Removing an entry that does not exist counts as success, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        failWith(*job, "secure store delete failed");
}

} // namespace kestivo::account
