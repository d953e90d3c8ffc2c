/*
 * Checks what reaches the disk when a subscription body is saved, and how a profile update picks
 * its address and carries over the profile's own settings. The first tests call the body store
 * directly and compare either the decrypted text or the raw bytes of the file. The last one runs a
 * whole update against a local HTTP stub, first with a panel that gives an address and then with
 * one that fails.
 */
#include "app/profiles/subscription_profile_update.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_crypto.h"
#include "common/security/profile_key.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/profile_body_store.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

class ProfileBodyStoreTest : public test::SubscriptionTest {
protected:
    QString pathOf(const QString& id) const { return m_dir.filePath(id + QStringLiteral(".yaml")); }

    // Reads the bytes as they lie on disk, without decrypting, so that two reads can show whether
    // a file was rewritten. A file that cannot be opened gives an empty array.
    QByteArray rawFile(const QString& id) const
    {
        QFile file(pathOf(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static Profile profile(const QString& id)
    {
        Profile p;
        p.id = id;
        return p;
    }

    // Turns a refusal into its exception text; a save that goes through gives an empty string,
    // which cannot pass for the expected message.
    QString refusalOf(const QString& id, const QByteArray& bytes)
    {
        try {
            test::await(ProfileBodyStore::saveFile(profile(id), pathOf(id), bytes));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ProfileBodyStoreTest, StoresOnlyBodiesWithRealNodes)
{
    // The same instant is handed in as the store's clock, so the update date can be compared
    // exactly.
    const DateTime when = DateTime::now();
    const Profile stored = test::await(ProfileBodyStore::saveFile(
        profile(QStringLiteral("1")), pathOf(QStringLiteral("1")), encrypted(plainConfig()), [when] { return when; }));
    EXPECT_EQ(stored.lastUpdateDate, when);
    EXPECT_EQ(stored.id, QStringLiteral("1"));
    EXPECT_EQ(test::await(EncryptedProfileIo::readAsString(pathOf(QStringLiteral("1")))),
              QString::fromUtf8(plainConfig()));
    // Taken after the good save, as the reference that the refused bodies must leave unchanged.
    const QByteArray before = rawFile(QStringLiteral("1"));

    const QString refusal = QString::fromUtf8(ProfileBodyStore::kNoRealNodes);
    // Four different faults must end in the same message: a configuration with internal entries
    // alone, a body encrypted with another key, three bytes that stop short of the magic, and the
    // magic followed by plain text.
    const QByteArray refused[] = { internalOnlyConfig(), encrypted(plainConfig(), "wrong-key"), "ZUV",
                                   // a reply that merely starts with the file magic
                                   QByteArray("ZUVI\x02") + plainConfig().left(40) };
    for (const QByteArray& bytes : refused)
        EXPECT_EQ(refusalOf(QStringLiteral("1"), bytes), refusal) << bytes.left(20).toStdString();
    EXPECT_EQ(rawFile(QStringLiteral("1")), before);
    // With no earlier file under this id, a refusal must not leave a new one behind.
    EXPECT_EQ(refusalOf(QStringLiteral("2"), internalOnlyConfig()), refusal);
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("2"))));
}

TEST_F(ProfileBodyStoreTest, OwnEncryptedFileIsStoredAsItIs)
{
    // The profile key is the one for files at rest. A body already sealed with it must come out
    // byte for byte the same, which decrypting and checking its content would not allow for here.
    const QByteArray key = test::await(ProfileKey::get());
    // Not even a configuration: the raw path makes no content check.
    const QByteArray sealed = ProfileCrypto::encrypt("just text", key);
    test::await(ProfileBodyStore::saveFile(profile(QStringLiteral("3")), pathOf(QStringLiteral("3")), sealed));
    EXPECT_EQ(rawFile(QStringLiteral("3")), sealed);
}

TEST_F(ProfileBodyStoreTest, UpdateFollowsTheAccountsCurrentAddress)
{
    HttpStub stub;
    StubReply body;
    body.body = plainConfig();
    // The file name is to become the label of a profile that has none, and expire=4 is to appear
    // in its subscription info.
    body.headers = { { "content-disposition", "attachment; filename=\"Fresh\"" },
                     { "subscription-userinfo", "upload=1; download=2; total=3; expire=4" } };
    stub.set(QStringLiteral("/current"), body);
    QString panelAddress = stub.url(QStringLiteral("/current"));
    SubscriptionProfileUpdate::Services services {
        .profilePath = [this](const QString& id) { return pathOf(id); },
        .panelSubscribeUrl = [&]() -> QCoro::Task<QString> { co_return QString(panelAddress); },
        .fallbackProxyUrl = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .now = [] { return DateTime::now(); },
    };
    SubscriptionProfileUpdate update(services);

    Profile old = profile(QStringLiteral("4"));
    // Differs from the panel's address, so the updated url shows which of the two was used.
    old.url = QStringLiteral("http://127.0.0.1:9/old");
    // A node choice made by the user, which the update must carry over although the body is
    // replaced.
    old.selectedMap.insert(QStringLiteral("PROXY"), QStringLiteral("HK 01"));
    const Profile updated = test::await(update.update(old));
    EXPECT_EQ(updated.url, panelAddress);
    EXPECT_EQ(updated.label, QStringLiteral("Fresh"));
    ASSERT_TRUE(updated.subscriptionInfo);
    EXPECT_EQ(updated.subscriptionInfo->expire, 4);
    EXPECT_EQ(updated.selectedMap, old.selectedMap);
    EXPECT_TRUE(updated.lastUpdateDate);
    EXPECT_EQ(test::await(EncryptedProfileIo::readAsString(pathOf(QStringLiteral("4")))),
              QString::fromUtf8(plainConfig()));

    // A panel that does not answer leaves the profile's own address; a
    // labelled profile keeps its label.
    services.panelSubscribeUrl = []() -> QCoro::Task<QString> {
        throw std::runtime_error("BoardSDK is not initialized");
        // Not reached, but it makes the lambda a coroutine: the exception is then kept in the task
        // and surfaces when that is awaited, instead of leaving the call itself.
        co_return QString();
    };
    SubscriptionProfileUpdate offline(services);
    // Its url is already the stub's address from the first update, so the download can succeed
    // without the panel.
    Profile labelled = updated;
    labelled.label = QStringLiteral("Mine");
    const Profile again = test::await(offline.update(labelled));
    EXPECT_EQ(again.url, panelAddress);
    // The stub still offers "Fresh", so keeping "Mine" shows that an existing label wins over the
    // header.
    EXPECT_EQ(again.label, QStringLiteral("Mine"));
}
