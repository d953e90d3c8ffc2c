// The secure store against a real Secret Service: the test starts a private
// D-Bus session with an unlocked GNOME Keyring in a temporary home and runs
// the in-session tests of this program inside it.

#include "account/security/secure_storage.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "support/async_test.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {
// Marks the child process: SecureStoreWithRealKeyring sets it, and the round-trip test refuses to
// run without it.
const char* kInSessionEnv = "KESTIVO_TEST_IN_KEYRING_SESSION";
}

TEST(KeyringSession, RoundTripsThroughTheSecretService)
{
    // In an ordinary run the variable is absent and the test skips, which keeps it from writing to
    // the keyring of whoever runs the suite.
    if (qEnvironmentVariable(kInSessionEnv) != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the keyring session of SecureStoreWithRealKeyring";
    KeychainSecureStorage keychain(QStringLiteral("KestivoTest"));
    const QString key = QStringLiteral("xboard_saved_password_v2");
    // Holds because the keyring lives in a temporary home and starts out empty.
    EXPECT_EQ(await(keychain.read(key)), std::nullopt);
    // The umlauts show that text outside ASCII survives the trip through the service.
    await(keychain.write(key, QStringLiteral("pässwörd")));
    EXPECT_EQ(await(keychain.read(key)), QStringLiteral("pässwörd"));
    await(keychain.remove(key));
    EXPECT_EQ(await(keychain.read(key)), std::nullopt);
    EXPECT_NO_THROW(await(keychain.remove(key))) << "removing an absent entry succeeds";

    // the account service remembers the password in the keyring, not in the preferences
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    // The service is handed only the preferences, so it finds the keyring through this shared
    // instance, which must be set before saveCredentials. It isn't restored, as the child process
    // runs no other test.
    SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>(QStringLiteral("KestivoTest")));
    BoardStorageService service(std::make_shared<SharedPrefsStorage>(store));
    await(service.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("secret-pw"), true));
    EXPECT_FALSE(store->containsKey(QStringLiteral("xboard_pwd_obf_v1")));
    EXPECT_EQ(await(service.getSavedPassword()), QStringLiteral("secret-pw"));
}

TEST(KeyringSession, SecureStoreWithRealKeyring)
{
    // A missing tool fails the test instead of skipping it, so the keyring can't go untested
    // unnoticed.
    for (const char* tool : { "dbus-run-session", "gnome-keyring-daemon" })
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    // Declared before the process object and so destroyed after it: the directory is still there
    // for as long as the session may use it.
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInSessionEnv), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // Without this the child would inherit the address of the desktop's own bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess session;
    session.setProcessEnvironment(env);
    // Merged so that readAll below returns the test report and any error text together.
    session.setProcessChannelMode(QProcess::MergedChannels);
    // the keyring's password comes on stdin; the program path is an argument, never part of the script
    session.start(QStringLiteral("dbus-run-session"),
                  { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("printf test-keyring | gnome-keyring-daemon --unlock --components=secrets "
                                   ">/dev/null 2>&1 && exec \"$0\" --gtest_filter=KeyringSession.RoundTrips*"),
                    QCoreApplication::applicationFilePath() });
    // Also false when the program could not be started; otherwise the limit is two minutes.
    ASSERT_TRUE(session.waitForFinished(120000));
    const QString output = QString::fromUtf8(session.readAll());
    // The shell replaces itself with the test program, so this is that program's exit code. If
    // unlocking fails, the program never starts and the code is not zero.
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not proof enough, because a skipped test or a filter that matches nothing
    // also ends with 0. Hence the report must show one passed test and no skipped one.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}
