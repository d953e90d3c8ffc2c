// The secure store against a real Secret Service: the test starts a private
// D-Bus session with an unlocked GNOME Keyring in a temporary home and runs
// the in-session tests of this program inside it.

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/security/secure_storage.h"
#include "support/async_test.h"
#include "support/dbus_session_fixture.h"

#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

TEST(KeyringSession, RoundTripsThroughTheSecretService)
{
    // The skip keeps an ordinary run of the test program from writing to the keyring of whoever
    // runs it.
    if (qEnvironmentVariable(test::kInSessionEnv) != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the keyring session of SecureStoreWithRealKeyring";
    KeychainSecureStorage keychain(QStringLiteral("KestivoTest"));
    const QString key = QStringLiteral("xboard_saved_password_v2");
    // An absent entry is a good answer with no value. The two checks together tell "nothing is
    // stored" from "the keyring could not be asked".
    const auto absent = await(keychain.read(key));
    EXPECT_TRUE(absent.ok()) << absent.error.toStdString();
    EXPECT_EQ(absent.value, std::nullopt);
    // The password holds letters outside ASCII, so the text must survive its encoding on the way
    // in and on the way out.
    EXPECT_TRUE(await(keychain.write(key, QStringLiteral("pässwörd"))).ok());
    EXPECT_EQ(await(keychain.read(key)).value, QStringLiteral("pässwörd"));
    EXPECT_TRUE(await(keychain.remove(key)).ok());
    EXPECT_EQ(await(keychain.read(key)).value, std::nullopt);
    EXPECT_TRUE(await(keychain.remove(key)).ok()) << "removing an absent entry succeeds";

    // the account service remembers the password in the keyring, not in the preferences
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    // The service is given only the preferences, so the keyring store has to be installed
    // process-wide before credentials are saved.
    SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>(QStringLiteral("KestivoTest")));
    BoardStorageService service(std::make_shared<SharedPrefsStorage>(store));
    await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("secret-pw"), true));
    EXPECT_FALSE(store->containsKey(QStringLiteral("xboard_pwd_obf_v1")));
    // Reading the password back shows that it was kept, so its absence from the preferences is not
    // just a save that did nothing.
    EXPECT_EQ(await(service.getSavedPassword()), QStringLiteral("secret-pw"));
}

TEST(KeyringSession, LockedKeyringIsAFailedReadNotAnEmptyOne)
{
    if (qEnvironmentVariable(test::kInSessionEnv) != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the keyring session of LockedKeyringIsNeverTakenForEmpty";
    KeychainSecureStorage keychain(QStringLiteral("KestivoTest"));
    const QString key = QStringLiteral("zuvi_profile_file_key_v3");
    // Written while the keyring is still unlocked, so the later failure comes from an entry that
    // exists but cannot be opened.
    await(keychain.write(key, QStringLiteral("c3RvcmVkIGtleSBieXRlcw==")));

    // Lock the collection; nobody can answer the unlock prompt here (as when
    // the user dismisses it), and the store then reports no entry.
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    // The alias is resolved to the object path of its collection, because Lock takes a list of
    // such paths.
    const QDBusReply<QDBusObjectPath> collection = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(collection.isValid()) << collection.error().message().toStdString();
    const QDBusMessage locked
        = service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath> { collection.value() }));
    // A D-Bus call reports failure in its reply and does not throw. Without this check a lock that
    // failed would leave the entry readable and blur the result below.
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    const auto read = await(keychain.read(key));
    // Reported as absent, the entry could lead a key loader to make a new key in place of the one
    // still stored.
    EXPECT_EQ(read.status, SecureStoreAnswer::Status::failed)
        << "a locked entry read as " << (read.ok() ? (read.value ? "a value" : "absent") : "a missing keyring");
    // In the same locked keyring a name never stored still reads as absent, so the lock alone does
    // not make a read fail.
    const auto never = await(keychain.read(QStringLiteral("never_stored")));
    EXPECT_TRUE(never.ok() && !never.value) << "absent stays absent";
}

TEST(KeyringSession, LockedKeyringIsNeverTakenForEmpty)
{
    QTemporaryDir home;
    // The pattern matches the locked-read test but not this one, so the inner run does not start a
    // session of its own.
    const auto run = test::runInSession(test::DesktopSession::keyring, home.path(),
                                        { QStringLiteral("KeyringSession.LockedKeyringIsAFailedRead*") });
    EXPECT_TRUE(test::sessionPassed(run, 1)) << run.output.toStdString();
}

TEST(KeyringSession, SecureStoreWithRealKeyring)
{
    // A missing tool fails the test by name before a session is tried, where a skip would hide
    // that the keyring went untested.
    for (const char* tool : { "dbus-run-session", "gnome-keyring-daemon" })
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    QTemporaryDir home;
    const auto run = test::runInSession(test::DesktopSession::keyring, home.path(),
                                        { QStringLiteral("KeyringSession.RoundTrips*") });
    EXPECT_TRUE(test::sessionPassed(run, 1)) << run.output.toStdString();
}
