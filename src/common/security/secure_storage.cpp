#include "common/security/secure_storage.h"

#include "common/async/flow_await.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kestivo {

namespace {

std::shared_ptr<SecureStorage>& slot()
{
    static std::shared_ptr<SecureStorage> storage = std::make_shared<KeychainSecureStorage>();
    return storage;
}

template <typename JobT> std::unique_ptr<JobT> makeJob(const QString& service, const QString& key)
{
    auto job = std::make_unique<JobT>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job)
{
    // start() reports through a queued call, so the signal cannot come
    // before the await is in place.
    job->start();
    co_await carryFlow(qCoro(job, &QKeychain::Job::finished));
}

// Names under which a secret store answers on the session bus.
const QStringList kStoreNames = { QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                  QStringLiteral("org.kde.kwalletd6") };

/// False only when it is certain that this session has no store: no session
/// bus, or none of the store names running or activatable on it. A bus that
/// does not answer the question may still have one.
bool sessionMayHaveStore()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    constexpr int kTimeoutMs = 5000;
    const auto ask = [&](const QString& method) {
        return bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method),
                        QDBus::Block, kTimeoutMs);
    };
    for (const QString& method : { QStringLiteral("ListNames"), QStringLiteral("ListActivatableNames") }) {
        const QDBusMessage reply = ask(method);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return true;
        const QStringList names = reply.arguments().constFirst().toStringList();
        for (const QString& name : kStoreNames) {
            if (names.contains(name))
                return true;
        }
    }
    return false;
}

/// Whether the Secret Service holds the library's entry for `key` in a
/// locked collection. A read then reports "no entry" when the unlock prompt
/// is dismissed or cannot be shown, which must not pass for an empty store.
/// False when the question gets no answer (another store, no service).
QCoro::Task<bool> entryIsLocked(const QString& service, const QString& key)
{
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // the attributes under which QtKeychain files its entries
    const QMap<QString, QString> attributes { { QStringLiteral("user"), key }, { QStringLiteral("server"), service } };
    search << QVariant::fromValue(attributes);
    // only a service that is already running (the read just used it); never
    // start one for the question
    search.setAutoStartService(false);
    QDBusPendingCallWatcher watcher(bus.asyncCall(search));
    if (!watcher.isFinished())
        co_await carryFlow(qCoro(&watcher, &QDBusPendingCallWatcher::finished));
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        co_return false;
    co_return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

SecureStoreAnswer failureOf(const QKeychain::Job& job, const char* what)
{
    // The library's text names the backend's failure, never the value.
    const QString message = QStringLiteral("%1: %2").arg(QLatin1String(what), job.errorString());
    if (job.error() == QKeychain::NoBackendAvailable || !sessionMayHaveStore())
        return SecureStoreAnswer::unavailableBecause(message);
    return SecureStoreAnswer::failedBecause(message);
}

} // namespace

SecureStorage& SecureStorage::instance()
{
    return *slot();
}

void SecureStorage::setInstance(std::shared_ptr<SecureStorage> storage)
{
    slot() = std::move(storage);
}

KeychainSecureStorage::KeychainSecureStorage(QString service)
    : m_service(std::move(service))
{ }

QCoro::Task<SecureStoreRead> KeychainSecureStorage::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        const bool locked = co_await entryIsLocked(m_service, key);
        if (locked)
            co_return SecureStoreAnswer::failedBecause(
                QStringLiteral("secure store read failed: the keyring is locked"));
        co_return std::optional<QString>();
    }
    if (job->error() != QKeychain::NoError)
        co_return failureOf(*job, "secure store read failed");
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<SecureStoreAnswer> KeychainSecureStorage::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return failureOf(*job, "secure store write failed");
    co_return SecureStoreAnswer {};
}

QCoro::Task<SecureStoreAnswer> KeychainSecureStorage::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return failureOf(*job, "secure store delete failed");
    co_return SecureStoreAnswer {};
}

} // namespace kestivo
