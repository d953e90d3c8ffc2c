// The chain store over real files in a private home: what older and odd
// files read as, the lock that keeps an unreadable file intact, and the
// written form byte for byte.

#include "chains/proxy_chain_store.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_crypto.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::await;

namespace {

// Gives the tests two views of the one file the store uses: plain text goes in through writePlain,
// and what the store wrote comes back through the decrypting reader.
class ProxyChainStoreTest : public test::AccountFixture {
protected:
    QString file() const { return ProxyChainStore::filePath(home.path()); }
    void writePlain(const QByteArray& text) const { writeFile(file(), text); }
    QString decrypted() const { return await(EncryptedProfileIo::readAsString(file())); }
    // The log callback captures this fixture, so the store must not outlive the test. Every store
    // made in one test appends to the same logLines.
    ProxyChainStore makeStore()
    {
        return ProxyChainStore(home.path(), [this](const QString& line) { logLines << line; });
    }
    QStringList logLines;
};

// Parts left as nullopt stand for absent values. A chain without a seq is given one by the data
// class, as the last test shows.
ChainDef chain(std::optional<QString> entry, std::optional<QString> exit, std::optional<QString> label = {},
               std::optional<qint64> seq = {})
{
    return ChainDef { std::move(entry), std::move(exit), std::move(label), seq };
}

TEST_F(ProxyChainStoreTest, MissingAndBlankFilesReadEmptyWithoutLocking)
{
    auto store = makeStore();
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())), ProxyChainData::empty());
    EXPECT_EQ(await(store.load()), ProxyChainData::empty());
    EXPECT_FALSE(store.locked());
    // Empty does not mean zero chains: it holds one chain with no entry and no exit, numbered 1.
    // The size is asserted first because first() needs an element.
    ASSERT_EQ(ProxyChainData::empty().chains().size(), 1);
    EXPECT_EQ(ProxyChainData::empty().chains().first(), chain({}, {}, {}, 1));

    // Whitespace alone counts as a blank file and not as broken JSON, so it neither locks the
    // store nor logs a line.
    writePlain(" \n\t ");
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())), ProxyChainData::empty());
    EXPECT_EQ(await(store.load()), ProxyChainData::empty());
    EXPECT_FALSE(store.locked());
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(ProxyChainStoreTest, FilesReadLenientlyAndNormalised)
{
    struct Case {
        const char* text;
        QList<ChainDef> chains;
        qsizetype current;
    };
    // What the ten chains below read as: the first eight are kept and numbered 1 to 8 by position,
    // and the last two are dropped.
    QList<ChainDef> eight;
    for (int i = 0; i < 8; ++i)
        eight.append(chain(QStringLiteral("e%1").arg(i), {}, {}, i + 1));
    // Stops right after "current": so that each row below can append its own value and the closing
    // brace.
    const QByteArray ten = R"({"chains":[{"entry":"e0"},{"entry":"e1"},{"entry":"e2"},{"entry":"e3"},{"entry":"e4"},)"
                           R"({"entry":"e5"},{"entry":"e6"},{"entry":"e7"},{"entry":"e8"},{"entry":"e9"}],"current":)";
    // Given numbers are reserved before gaps are filled: with seq 2 on the first of three chains,
    // the others get 1 and 3. Repeated labels take a suffix in order: the second "A" becomes "A
    // 2", so the chain that was already called "A 2" becomes "A 2 2". A label number too large for
    // qint64 stays a label, and the chain is numbered as usual.
    const Case cases[] = {
        // The single-chain form of older files; its "current" is ignored.
        { R"({"entry":"A","exit":"B","label":"Home","current":3})", { chain("A", "B", "Home", 1) }, 0 },
        // The old "链式代理 N" label becomes the number, unless numbered.
        { R"({"chains":[{"label":" 链式代理 3 "},{"label":" 链式代理 3 ","seq":5}]})",
          { chain({}, {}, {}, 3), chain({}, {}, QStringLiteral("链式代理 3"), 5) },
          0 },
        { R"({"chains":[{"label":"链式代理 99999999999999999999"}]})",
          { chain({}, {}, QStringLiteral("链式代理 99999999999999999999"), 1) },
          0 },
        { R"({"chains":[{"seq":2},{},{}]})", { chain({}, {}, {}, 2), chain({}, {}, {}, 1), chain({}, {}, {}, 3) }, 0 },
        { R"({"chains":[{"label":"A"},{"label":"A"},{"label":"A 2"}]})",
          { chain({}, {}, "A", 1), chain({}, {}, "A 2", 2), chain({}, {}, "A 2 2", 3) },
          0 },
        // Wrong types read as absent; non-object chains and nodes drop out.
        { R"({"nodes":[1,{"name":"n"}],"chains":[7,{"entry":5,"exit":"X","label":"","seq":"4"}],"current":1})",
          { chain({}, "X", {}, 1) },
          0 },
        { R"({"chains":[3,4]})", { chain({}, {}, {}, 1) }, 0 },
    };
    for (const Case& c : cases) {
        writePlain(c.text);
        const ProxyChainData data = await(ProxyChainStore::readOnce(home.path()));
        EXPECT_EQ(data.chains(), c.chains) << c.text;
        EXPECT_EQ(data.current(), c.current) << c.text;
    }
    // The index is clamped to the chains that were kept: 9 becomes 7, the last of eight, and -1
    // becomes 0. The text "2" is not a number and reads as 0, while 3 is in range and stays.
    const std::pair<const char*, qsizetype> currents[] = { { "9", 7 }, { "-1", 0 }, { "\"2\"", 0 }, { "3", 3 } };
    for (const auto& [current, expected] : currents) {
        writePlain(ten + current + "}");
        const ProxyChainData data = await(ProxyChainStore::readOnce(home.path()));
        EXPECT_EQ(data.chains(), eight) << current;
        EXPECT_EQ(data.current(), expected) << current;
    }
    writePlain(R"({"nodes":[1,{"name":"n"}]})");
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())).nodes(), Json::parse(R"([{"name":"n"}])"));
}

TEST_F(ProxyChainStoreTest, UndecodableContentLocksAndIsNeverLogged)
{
    // An array at the root, nodes that are not a list, and JSON that breaks off. Each holds the
    // secret word, so a log line that quoted the content would show it.
    const char* texts[] = { R"(["secret-pw"])", R"({"nodes":{"password":"secret-pw"}})", R"({"nodes":[secret-pw)" };
    for (const char* text : texts) {
        writePlain(text);
        // The lock belongs to one store object, so each text gets a new one. The log is shared,
        // which is why the newest line is looked at below.
        auto store = makeStore();
        EXPECT_EQ(await(store.load()), ProxyChainData::empty()) << text;
        EXPECT_TRUE(store.locked()) << text;
        EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())), ProxyChainData::empty());
        ASSERT_FALSE(logLines.isEmpty());
        EXPECT_TRUE(logLines.last().startsWith(QStringLiteral("[proxy_chain] load 解析失败,冻结写入: "))) << text;
        EXPECT_FALSE(logLines.join('\n').contains(QStringLiteral("secret"))) << logLines.join('\n').toStdString();
    }
}

TEST_F(ProxyChainStoreTest, AFileUnderAnotherKeyStaysUntilDiscarded)
{
    // Well-formed ciphertext under a different 16-byte key, so the failure comes at decryption and
    // not at parsing, and it has its own log line.
    const QByteArray foreign = ProfileCrypto::encrypt(R"({"entry":"A","exit":"B"})", QByteArray(16, char(0x5a)));
    writeFile(file(), foreign);
    auto store = makeStore();
    EXPECT_EQ(await(store.load()), ProxyChainData::empty());
    EXPECT_TRUE(store.locked());
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines.first().startsWith(QStringLiteral("[proxy_chain] load 解密失败,冻结写入防覆盖丢数据: ")));

    ProxyChainData edited = ProxyChainData::empty();
    // A refused save ends without an exception. What shows the refusal is the unchanged bytes and
    // one log line for each of the three attempts.
    for (const char* name : { "X", "Y", "Z" }) {
        edited = edited.copyWith(QString::fromLatin1(name), std::nullopt, std::nullopt);
        EXPECT_NO_THROW(await(store.save(edited)));
        EXPECT_EQ(readFile(file()), foreign);
    }
    EXPECT_EQ(logLines.count(QStringLiteral("[proxy_chain] 旧密文未解开,拒绝 save 覆盖(防丢数据)")), 3);
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())), ProxyChainData::empty());

    // Discarding deletes the file and lifts the lock, so the same store can save again. The last
    // edit, with entry "Z", is what reaches the disk.
    await(store.discardCorrupted());
    EXPECT_FALSE(store.locked());
    EXPECT_FALSE(QFile::exists(file()));
    await(store.save(edited));
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())).entry(), QStringLiteral("Z"));
}

TEST_F(ProxyChainStoreTest, WritesCompactJsonInKeyOrderEncrypted)
{
    // Starting from a readable plain file leaves the store unlocked, so the save below goes
    // through.
    writePlain(R"({"entry":"old","exit":"other"})");
    auto store = makeStore();
    ASSERT_EQ(await(store.load()).entry(), QStringLiteral("old"));

    // The keys are expected back in the order they are inserted here, not sorted.
    Json node = Json::object();
    node["name"] = "我的";
    node["type"] = "socks5";
    node["server"] = "127.0.0.1";
    node["port"] = 1080;
    // The second chain has no seq and is written as 2. The top-level entry and exit repeat the
    // first chain even though current is 1. An absent entry is written as null, while an absent
    // label is left out.
    const ProxyChainData data(Json::array({ node }),
                              { chain({}, QStringLiteral("B"), {}, 1), chain("A", "B", QStringLiteral("Work")) }, 1);
    await(store.save(data));
    EXPECT_TRUE(readFile(file()).startsWith("ZUVI")) << "a plain file is encrypted at the next save";
    EXPECT_EQ(decrypted(),
              QStringLiteral(R"({"nodes":[{"name":"我的","type":"socks5","server":"127.0.0.1","port":1080}],)"
                             R"("entry":null,"exit":"B","chains":[{"entry":null,"exit":"B","seq":1},)"
                             R"({"entry":"A","exit":"B","label":"Work","seq":2}],"current":1})"));
    EXPECT_EQ(await(ProxyChainStore::readOnce(home.path())), data);
}

} // namespace
