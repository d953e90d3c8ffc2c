// The fallback inbound: port and credentials kept across launches, and the
// edit of the core configuration document.

#include "account/services/api_fallback_injector.h"
#include "common/api_fallback.h"
#include "common/security/data_protection.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "support/secure_store_fixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

// A user of 12 and a password of 32 lowercase hexadecimal characters, the shape that stored
// credentials must have to be accepted.
const InboundCredentials kCredentials { "0123456789ab", "0123456789abcdef0123456789abcdef" };

// The order of the groups matters, as tests address them by index. The hidden group comes first,
// so choosing the main group has to skip it and take "Proxy". "Auto" at index 2 is the one that
// includes every node by itself.
Json userConfig()
{
    return Json::parse(R"({
        "mixed-port": 7890,
        "proxies": [{"name": "HK 01", "type": "ss", "server": "1.2.3.4", "port": 443, "cipher": "aes-128-gcm", "password": "p"}],
        "proxy-groups": [
            {"name": "hidden", "type": "select", "proxies": ["HK 01"], "hidden": true},
            {"name": "Proxy", "type": "select", "proxies": ["HK 01"]},
            {"name": "Auto", "type": "url-test", "include-all": true}
        ]
    })");
}

// The password contains a closing brace inside quotes, so a splitter that counts braces without
// regard to quotes would cut the node short. Passing another type makes a node that is well formed
// but not usable.
QString node(const QString& server, const QString& type = QStringLiteral("ss"))
{
    return QStringLiteral("{name: n, type: %1, server: %2, port: 8388, cipher: aes-128-gcm, password: \"a}b\"}")
        .arg(type, server);
}

// A missing list reads as empty and an entry without a name as an empty string, so comparisons
// fail with readable output and no exception.
std::vector<std::string> namesIn(const Json& config, const char* key)
{
    std::vector<std::string> names;
    for (const auto& entry : config.value(key, Json::array()))
        names.push_back(entry.value("name", ""));
    return names;
}

class ApiFallbackTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        // The port and credentials live in static state shared by the whole process. They are
        // reset before and after each test, so nothing leaks in from an earlier test or out to a
        // later one.
        ApiFallback::resetForTests();
        await(DataProtection::instance().load());
    }
    void TearDown() override
    {
        ApiFallback::resetForTests();
        test::AccountFixture::TearDown();
    }
};

TEST_F(ApiFallbackTest, NotReadyBindsTheListenerToTheMainGroupOnce)
{
    Json config = userConfig();
    // A missing node text means that the configuration is not ready. The result is false although
    // the listener is added, so the return value does not tell whether the document changed.
    EXPECT_FALSE(ApiFallbackInjector::apply(config, std::nullopt, kCredentials));
    EXPECT_TRUE(ApiFallback::activePort().has_value());
    ASSERT_EQ(config["listeners"].size(), 1u);
    const Json& listener = config["listeners"][0];
    EXPECT_EQ(listener.dump(),
              Json::parse(R"({"name":"__zuvi_api_inbound__","type":"socks","port":28910,
        "listen":"127.0.0.1","proxy":"Proxy","users":[{"username":"0123456789ab",
        "password":"0123456789abcdef0123456789abcdef"}]})")
                  .dump());
    // Already carrying ours: nothing more while the configuration is not ready.
    EXPECT_FALSE(ApiFallbackInjector::apply(config, std::nullopt, kCredentials));
    EXPECT_EQ(config["listeners"].size(), 1u);
}

TEST_F(ApiFallbackTest, EmptyNodeTextBindsToTheMainGroupOrAddsNothing)
{
    Json config = userConfig();
    // Blank text is different from missing text: the configuration is ready but names no nodes, so
    // the listener goes to the main group and the result is true.
    EXPECT_TRUE(ApiFallbackInjector::apply(config, QString(" \n"), kCredentials));
    EXPECT_EQ(config["listeners"][0]["proxy"], "Proxy");

    // One group is hidden and the other is internal, so no main group is left. The document must
    // then stay without a listener list, and no port may be reported as active.
    Json bare = Json::parse(R"({"proxy-groups": [{"name": "h", "hidden": true}, {"name": "__zuvi_api_group__"}]})");
    EXPECT_FALSE(ApiFallbackInjector::apply(bare, QString(), kCredentials));
    EXPECT_FALSE(ApiFallback::activePort().has_value());
    EXPECT_FALSE(bare.contains("listeners"));
}

TEST_F(ApiFallbackTest, FallbackNodesAreNamedGroupedAndKeptOutOfIncludeAllGroups)
{
    // node pieces -> expected fallback names (unusable pieces take no number)
    struct Row {
        QStringList pieces;
        std::vector<std::string> names;
        bool grouped;
    };
    const QString usable = node("5.6.7.8");
    // In the second row the unknown type and the node without a server are dropped, and the
    // numbering runs over the two that remain. The third row offers six usable nodes and four are
    // taken. A group is made from two nodes on; a single node is used directly.
    const Row rows[] = {
        { { usable }, { "__zuvi_api_fallback__" }, false },
        { { node("9.9.9.9", "unknown-type"), usable, QStringLiteral("{name: x, type: ss}"), usable },
          { "__zuvi_api_fallback__", "__zuvi_api_fallback_2__" },
          true },
        { { usable, usable, usable, usable, usable, usable },
          { "__zuvi_api_fallback__", "__zuvi_api_fallback_2__", "__zuvi_api_fallback_3__", "__zuvi_api_fallback_4__" },
          true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pieces.join(" | ").toStdString());
        Json config = userConfig();
        // One node as a block of its own; several as a commented list.
        const QString text = row.pieces.size() == 1
            ? row.pieces.first()
            : QStringLiteral("# fallback {not: this}\n- ") + row.pieces.join(QStringLiteral("\n- "));
        // The comment line at the top of a list holds braces of its own, so it would yield an
        // extra piece if comments were not skipped.
        ASSERT_TRUE(ApiFallbackInjector::apply(config, text, kCredentials));
        // The user's own nodes keep their place and the internal ones are appended after them.
        std::vector<std::string> expectedProxies { "HK 01" };
        expectedProxies.insert(expectedProxies.end(), row.names.begin(), row.names.end());
        EXPECT_EQ(namesIn(config, "proxies"), expectedProxies);
        const auto groups = namesIn(config, "proxy-groups");
        EXPECT_EQ(groups.back() == "__zuvi_api_group__", row.grouped);
        EXPECT_EQ(config["listeners"][0]["proxy"], row.grouped ? "__zuvi_api_group__" : "__zuvi_api_fallback__");
        // Builds one anchored pattern for each internal node, joined by backticks, for example
        // ^__zuvi_api_fallback__$`^__zuvi_api_fallback_2__$. The anchors keep user nodes with
        // merely similar names in the group.
        std::string filter;
        for (const auto& name : row.names)
            filter += (filter.empty() ? "^" : "`^") + name + "$";
        // "Auto" takes in all nodes, so without the filter it would route user traffic through the
        // fallback nodes. "Proxy" lists its nodes by name and is left untouched.
        EXPECT_EQ(config["proxy-groups"][2]["exclude-filter"], filter);
        EXPECT_FALSE(config["proxy-groups"][1].contains("exclude-filter"));
        if (row.grouped) {
            const Json& group = config["proxy-groups"].back();
            EXPECT_EQ(group["type"], "url-test");
            EXPECT_EQ(group["interval"], 300);
            EXPECT_EQ(group["hidden"], true);
        }
        // Applying again leaves one set of internal entries.
        ASSERT_TRUE(ApiFallbackInjector::apply(config, text, kCredentials));
        EXPECT_EQ(namesIn(config, "proxies"), expectedProxies);
        EXPECT_EQ(config["listeners"].size(), 1u);
        // The filter must also be unchanged after the second pass: the patterns are not appended
        // to those already there.
        EXPECT_EQ(config["proxy-groups"][2]["exclude-filter"], filter);
    }
}

TEST_F(ApiFallbackTest, APortCollisionOrNoUsableNodeAddsNothing)
{
    Json config = userConfig();
    // The user's own port is set to the one the fallback would listen on. The user's setting wins,
    // and the nodes are left out along with the listener, as they would have no use without it.
    config["mixed-port"] = ApiFallback::inboundPort();
    EXPECT_FALSE(ApiFallbackInjector::apply(config, node("5.6.7.8"), kCredentials));
    EXPECT_EQ(namesIn(config, "proxies"), std::vector<std::string> { "HK 01" });
    EXPECT_FALSE(config.contains("listeners"));
    EXPECT_FALSE(ApiFallback::activePort().has_value());

    Json other = userConfig();
    ASSERT_TRUE(ApiFallbackInjector::apply(other, node("5.6.7.8"), kCredentials));
    // A later text without usable nodes removes the earlier entries.
    EXPECT_FALSE(ApiFallbackInjector::apply(other, QStringLiteral("{name: x, type: ss}"), kCredentials));
    EXPECT_EQ(namesIn(other, "proxies"), std::vector<std::string> { "HK 01" });
    // The list created by the first call remains as an empty array. In the collision case above it
    // was never created.
    EXPECT_TRUE(other["listeners"].empty());
}

TEST_F(ApiFallbackTest, UsedPortsAndRegenerationAndSplitting)
{
    const Json config = Json::parse(R"({"mixed-port": 7890, "port": "127.0.0.1:8080", "socks-port": "x9",
        "redir-port": 70000, "tproxy-port": " 7895 ", "listeners": [{"name": "a", "port": ":9000"},
        {"name": "__zuvi_api_inbound__", "port": 28910}]})");
    EXPECT_EQ(ApiFallbackInjector::usedPortsExcludingOurs(config), (QSet<int> { 7890, 8080, 7895, 9000 }));

    // Missing and empty node text count as the same, so a change between them causes no new
    // configuration. Gaining or losing actual text does.
    EXPECT_FALSE(ApiFallbackInjector::needsRegenerate(std::nullopt, QString()));
    EXPECT_FALSE(ApiFallbackInjector::needsRegenerate(QString(), QString()));
    EXPECT_TRUE(ApiFallbackInjector::needsRegenerate(std::nullopt, QString("{a: 1}")));
    EXPECT_TRUE(ApiFallbackInjector::needsRegenerate(QString("{a: 1}"), QString()));

    // The first node holds a brace in single quotes and an escaped quote before a brace in double
    // quotes; neither may end it. The commented node is skipped, and the nested mapping stays part
    // of its outer node.
    EXPECT_EQ(ApiFallbackInjector::splitNodes("- {a: '}', b: \"x\\\"}\"}\n# {c: 1}\n- {d: {e: 1}}"),
              (QStringList { "{a: '}', b: \"x\\\"}\"}", "{d: {e: 1}}" }));
    // A block-style node with one inline mapping inside is parsed whole.
    EXPECT_TRUE(ApiFallbackInjector::splitNodes("name: a\nws-opts: {path: /}").isEmpty());
    // The brackets of an inline list are stripped and its items returned, just as for a list with
    // dashes.
    EXPECT_EQ(ApiFallbackInjector::splitNodes("[{a: 1}]"), QStringList { "{a: 1}" });
}

TEST_F(ApiFallbackTest, PortIsStoredWithinItsRangeAndMovesAroundUsedPorts)
{
    // One past the end of the range 28910 to 28919, so the stored value is ignored and the first
    // port of the range is used.
    store->setString(ApiFallback::kPortKey, "28920");
    EXPECT_EQ(await(ApiFallback::loadInboundPort()), 28910);

    // Programs of other tests running beside this one may hold ports of the
    // range: the expected port is the first one nobody holds.
    const auto firstFree = [](int from, int skipped) {
        for (int port = from; port <= 28919; ++port) {
            // The trial server is closed at the end of each pass and on return, so the port it
            // found is free again when the tested code tries it.
            QTcpServer trial;
            if (port != skipped && trial.listen(QHostAddress::LocalHost, quint16(port)))
                return port;
        }
        // Zero lies outside the range, so the comparison fails visibly if all the ports are taken.
        return 0;
    };
    // Drops the port already loaded, so that the next call reads the new stored value.
    ApiFallback::resetForTests();
    store->setString(ApiFallback::kPortKey, "28913");
    QList<int> heard;
    ApiFallback::setOnInboundPortChanged([&](int port) { heard << port; });
    const int expected = firstFree(28910, 28913);
    // The stored port 28913 is valid but used by the configuration, so the search starts again
    // from 28910. The new port must be announced once and stored.
    EXPECT_EQ(await(ApiFallback::pickInboundPort({ 28913 })), expected);
    EXPECT_EQ(heard, QList<int> { expected });
    EXPECT_EQ(store->getString(ApiFallback::kPortKey), QString::number(expected));

    // A busy current port is kept while it is the active listener's own.
    // Another test's program may hold the port already: busy all the same.
    QTcpServer busy;
    // Either this server holds the port or another program does, and both make it busy. The probe
    // connection rules out a third case, a port that cannot be bound though nothing is listening
    // there.
    if (!busy.listen(QHostAddress::LocalHost, 28910)) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 28910);
        ASSERT_TRUE(probe.waitForConnected(2000)) << "28910 is neither free nor in use";
    }
    // The arguments are the used ports, the current port and the active port. With the last two
    // equal, the port is busy because of our own listener, so moving away would be wrong.
    EXPECT_EQ(await(ApiFallback::chooseInboundPort({}, 28910, 28910)), 28910);
    // Otherwise the next free port of the range (programs of other tests may
    // hold some).
    EXPECT_EQ(await(ApiFallback::chooseInboundPort({}, 28910, std::nullopt)), firstFree(28911, 0));
}

TEST_F(ApiFallbackTest, CredentialsAreGeneratedOnceAndStoredProtected)
{
    // The lengths are right but the letters are upper case, so the pair is rejected and a new one
    // is generated.
    store->setString(ApiFallback::kAuthKey, "0123456789AB:0123456789ABCDEF0123456789ABCDEF");
    const InboundCredentials first = await(ApiFallback::inboundCredentials());
    EXPECT_EQ(first.user.size(), 12);
    EXPECT_EQ(first.pass.size(), 32);
    EXPECT_EQ(first.user, first.user.toLower());
    // Rules out that the stored pair was just converted to lower case and kept.
    EXPECT_NE(first.user, "0123456789ab");
    const QString stored = *store->getString(ApiFallback::kAuthKey);
    EXPECT_TRUE(DataProtection::isProtectedText(stored));
    // The marker alone would not prove much, so the test also checks that the password cannot be
    // read in the stored text.
    EXPECT_FALSE(stored.contains(first.pass));

    // Read back in the next process.
    ApiFallback::resetForTests();
    // The reset removed the pair from memory, so an equal result must come from the protected text
    // in the store.
    const InboundCredentials again = await(ApiFallback::inboundCredentials());
    EXPECT_EQ(again.user, first.user);
    EXPECT_EQ(again.pass, first.pass);
    // No port has been stored in this test, so the address carries the first port of the range.
    EXPECT_EQ(await(ApiFallback::inboundSocksUrlWithAuth()),
              QStringLiteral("socks5://%1:%2@127.0.0.1:28910").arg(first.user, first.pass));

    // A pair kept in the clear by an older version is taken and protected.
    ApiFallback::resetForTests();
    store->setString(ApiFallback::kAuthKey, "0123456789ab:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(await(ApiFallback::inboundCredentials()).user, "0123456789ab");
    EXPECT_TRUE(DataProtection::isProtectedText(*store->getString(ApiFallback::kAuthKey)));
}

TEST(ApiFallbackNames, InternalNames)
{
    EXPECT_TRUE(ApiFallback::isInternalName(QString("__zuvi_api_fallback_2__")));
    // This name has the internal prefix but ends in one underscore instead of two, so the prefix
    // alone is not enough.
    EXPECT_FALSE(ApiFallback::isInternalName(QString("__zuvi_api_x_")));
    EXPECT_FALSE(ApiFallback::isInternalName(std::nullopt));
}

} // namespace
