// The keys of the at-rest encryption outlive the process on every desktop:
// with a keyring they live in it; without one (a session bus with no Secret
// Service, or no bus at all) they live in owner-only key files. Each case runs
// this program twice in a fresh session of that kind: the first run writes an
// encrypted profile and a protected address, the second reads them back.

#include "common/security/data_protection.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_key.h"
#include "common/security/protected_url_codec.h"
#include "common/storage/app_home.h"
#include "support/async_test.h"
#include "support/dbus_session_fixture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::await;
using kestivo::test::DesktopSession;

namespace {

const QString kBody = QStringLiteral("proxies:\n  - name: 节点\n");
const QString kAddress = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=0123456789abcdef");
const char* kExpectKeyFilesEnv = "KESTIVO_TEST_EXPECT_KEY_FILES";
const char* kInSessionFilter = "KeyPersistenceInSession.*";

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

void expectKeyFiles(bool present)
{
    for (const QString& path : { ProfileKey::keyFilePath(), DataProtection::keyFilePath() }) {
        EXPECT_EQ(QFileInfo::exists(path), present) << path.toStdString();
        if (present) {
            EXPECT_EQ(QFileInfo(path).permissions(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        }
    }
}

void expectPersisted(DesktopSession kind, bool keyFiles)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv(kExpectKeyFilesEnv, keyFiles ? "1" : "0");
    const QString filter = QString::fromLatin1(kInSessionFilter);
    const auto run = test::runInSession(kind, home.path(), { filter, filter });
    qunsetenv(kExpectKeyFilesEnv);
    EXPECT_TRUE(test::sessionPassed(run, 2)) << run.output.toStdString();
}

} // namespace

TEST(KeyPersistenceInSession, WrittenDataReadsBackInTheNextRun)
{
    if (qEnvironmentVariable(test::kInSessionEnv) != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the sessions of KeyPersistence";
    const QDir home(qEnvironmentVariable("HOME"));
    setAppHomeDir(home.filePath(QStringLiteral("app")));
    const QString profile = home.filePath(QStringLiteral("profile.yaml"));
    const QString stored = home.filePath(QStringLiteral("address.json"));
    if (qEnvironmentVariable("KESTIVO_TEST_STEP") == QLatin1String("1")) {
        await(DataProtection::instance().load());
        await(EncryptedProfileIo::writeAsString(profile, kBody));
        writeText(stored, ProtectedUrlCodec::write(kAddress).get<QString>());
        EXPECT_TRUE(DataProtection::isProtectedText(readText(stored)));
    } else {
        await(DataProtection::instance().load());
        EXPECT_EQ(await(EncryptedProfileIo::readAsString(profile)), kBody);
        EXPECT_EQ(ProtectedUrlCodec::read(Json(readText(stored))), kAddress);
    }
    expectKeyFiles(qEnvironmentVariable(kExpectKeyFilesEnv) == QLatin1String("1"));
}

TEST(KeyPersistence, SessionBusWithoutSecretServiceKeepsKeysInFiles)
{
    expectPersisted(DesktopSession::busWithoutStore, true);
}

TEST(KeyPersistence, NoSessionBusKeepsKeysInFiles)
{
    expectPersisted(DesktopSession::noBus, true);
}

// With a keyring the keys go there too; their files stay as the copy of
// record for a later run without it.
TEST(KeyPersistence, AnsweringKeyringKeepsTheKeysAndTheirFiles)
{
    expectPersisted(DesktopSession::keyring, true);
}

// No bus, then a keyring, then no bus again, on one home: what the first run
// wrote reads back in both later ones.
TEST(KeyPersistence, AKeyringThatComesAndGoesLosesNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv(kExpectKeyFilesEnv, "1");
    const QString filter = QString::fromLatin1(kInSessionFilter);
    // A first filter that matches nothing makes the run a reading one.
    const QString noWrite = QStringLiteral("KeyPersistenceInSession.NoSuchTest");
    const auto first = test::runInSession(DesktopSession::noBus, home.path(), { filter });
    const auto second = test::runInSession(DesktopSession::keyring, home.path(), { noWrite, filter });
    const auto third = test::runInSession(DesktopSession::noBus, home.path(), { noWrite, filter });
    qunsetenv(kExpectKeyFilesEnv);
    EXPECT_TRUE(test::sessionPassed(first, 1)) << first.output.toStdString();
    EXPECT_TRUE(test::sessionPassed(second, 1)) << second.output.toStdString();
    EXPECT_TRUE(test::sessionPassed(third, 1)) << third.output.toStdString();
}
