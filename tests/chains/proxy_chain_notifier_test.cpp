// The chain state over a real store in a private home and a stand-in
// controller whose rebuild runs the injector on a small document, as the
// pipeline does, and whose groups are that document's.

#include "chains/proxy_chain_notifier.h"
#include "common/security/profile_crypto.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"
#include "support/secure_store_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::await;

namespace {

Proxy member(const char* name, const char* type = "Shadowsocks")
{
    return Proxy { QString::fromUtf8(name), QString::fromLatin1(type), std::nullopt };
}

// A complete node that passes the usability check, so adding it can fail or be renamed only for
// other reasons.
Json ssNode(const QString& name, int port = 443)
{
    Json node = Json::object();
    node["name"] = name.toStdString();
    node["type"] = "ss";
    node["server"] = "127.0.0.1";
    node["port"] = port;
    node["cipher"] = "aes-128-gcm";
    node["password"] = "p";
    return node;
}

/// The controller as the chain state sees it: a rebuild injects the saved
/// chains into a document with the subscription nodes "HK 01" and "JP 01"
/// and the selector "Proxy"; the groups are then read from it.
struct FakeController {
    QString home;
    QList<Group> groups;
    Mode mode = Mode::rule;
    // Makes rebuild() throw before it reads the store or touches the document.
    bool failRebuild = false;
    // Counts calls, including those that then fail.
    int rebuilds = 0;
    QStringList selections;
    Json document;
    /// What the last rebuild made of the chains, as the pipeline keeps it.
    std::shared_ptr<reactive::Source<ProxyChainApplyResult>> built = reactive::Source<ProxyChainApplyResult>::make();

    // Expects "Proxy" to be the first group of the document. The old selection is kept even when
    // the new list no longer has it, so after a chain is renamed or removed the group still points
    // at the old name until the chain state moves it.
    void readGroupsFromDocument()
    {
        Group proxy;
        proxy.name = QStringLiteral("Proxy");
        proxy.now = QStringLiteral("HK 01");
        for (const Json& name : document["proxy-groups"][0]["proxies"])
            proxy.all.append(member(name.get<std::string>().c_str()));
        for (const Group& old : groups)
            if (old.name == proxy.name && old.now)
                proxy.now = old.now;
        groups = { proxy };
    }

    // Reads the chains and nodes from the file, not from the chain state, so an edit shows up in
    // the document only if it was saved before the rebuild was asked for. The exception for a
    // refused build reaches whoever awaits the task.
    QCoro::Task<std::optional<ProxyChainApplyResult>> rebuild()
    {
        ++rebuilds;
        if (failRebuild)
            throw std::runtime_error("core refused");
        const ProxyChainData data = co_await ProxyChainStore::readOnce(home);
        document = Json::parse(R"({"proxies":[
            {"name":"HK 01","type":"ss","server":"127.0.0.1","port":1,"cipher":"aes-128-gcm","password":"p"},
            {"name":"JP 01","type":"ss","server":"127.0.0.1","port":2,"cipher":"aes-128-gcm","password":"p"}],
            "proxy-groups":[{"name":"Proxy","type":"select","proxies":["HK 01","JP 01"]}]})");
        // Chains are passed in stored order with none left out, so the builds in the result match
        // data.chains() by index.
        QList<ChainInput> inputs;
        for (const ChainDef& chain : data.chains())
            inputs.append({ chain.entry, chain.exit, chain.label });
        const ProxyChainApplyResult result = ProxyChainInjector::apply(document, inputs, data.nodes());
        // Published before the task returns, so watchers of the source hear of the build ahead of
        // the awaiting caller.
        built->set(result);
        co_return result;
    }

    // The functions hold a bare pointer to this controller, which therefore has to outlive any
    // chain state using the port.
    ProxyChainControllerPort port()
    {
        ProxyChainControllerPort p;
        // Hands back the member's task rather than being a coroutine itself. What resumes after
        // the store read then depends on the controller, not on this lambda, which goes away with
        // its owner.
        p.setupClashConfig = [this] { return rebuild(); };
        p.updateGroups = [this]() -> QCoro::Task<> {
            readGroupsFromDocument();
            co_return;
        };
        // Records the request and also applies it, so tests can check both what was asked and
        // where the group ended up.
        p.changeProxy = [this](QString group, QString proxy) -> QCoro::Task<bool> {
            selections << group + QStringLiteral(" → ") + proxy;
            for (Group& g : groups)
                if (g.name == group)
                    g.now = proxy;
            co_return true;
        };
        p.groups = [this] { return groups; };
        p.mode = [this] { return mode; };
        // Shares the source itself, so a test can set a build directly and the chain state sees
        // it.
        p.chainBuild = built;
        return p;
    }
};

class ProxyChainNotifierTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        controller.home = home.path();
        Group proxy;
        proxy.name = QStringLiteral("Proxy");
        proxy.all = { member("DIRECT", "Direct"), member("HK 01"), member("JP 01") };
        controller.groups = { proxy };
    }

    // Loading finishes some turns after construction, so this waits for it and tests start from
    // the stored data. The store and the state log into the same list. The result refers to the
    // fixture and must be destroyed before it, as a local of the test body is.
    std::unique_ptr<ProxyChainNotifier> makeNotifier()
    {
        auto notifier = std::make_unique<ProxyChainNotifier>(
            controller.port(), std::make_unique<ProxyChainStore>(home.path(), [this](const QString& l) { lines << l; }),
            [this](const QString& l) { lines << l; });
        EXPECT_TRUE(test::waitUntil([&] { return notifier->isLoaded(); }));
        return notifier;
    }
    QString file() const { return ProxyChainStore::filePath(home.path()); }
    // Reads the file anew, so comparing this with data() shows that an edit reached the disk.
    ProxyChainData saved() const { return await(ProxyChainStore::readOnce(home.path())); }

    FakeController controller;
    QStringList lines;
};

TEST_F(ProxyChainNotifierTest, NodesAreNamedApartFromEverythingTaken)
{
    auto n = makeNotifier();
    // This node has no name, cipher or password and is refused. The single rebuild counted below
    // belongs to the next node, so a refusal triggers none.
    EXPECT_FALSE(await(n->addManual(Json { { "type", "ss" }, { "server", "h" }, { "port", 1 } })));
    EXPECT_TRUE(await(n->addManual(ssNode(QStringLiteral("HK 01")))));
    // "HK 01" is a member of the controller's group, so the new node gets a number although no
    // user node has that name.
    EXPECT_EQ(n->data().nodes()[0]["name"], "HK 01 2");
    EXPECT_EQ(controller.rebuilds, 1);

    const QString links = QStringLiteral("trojan://pw@a:443#x\nss://aes-128-gcm:pw@b:443\nhello\nsocks5://c:1080");
    // "hello" is no link and is skipped, leaving three nodes. The given name is trimmed, numbered
    // from 1 and used in place of the "x" in the first link.
    EXPECT_EQ(await(n->addFromLinks(links, QStringLiteral(" Home "))), 3);
    QStringList names;
    const ProxyChainData stored = saved();
    for (const Json& node : stored.nodes())
        names << QString::fromStdString(node["name"].get<std::string>());
    // New nodes go in front of older ones, keeping the order of the links.
    EXPECT_EQ(names, (QStringList { "Home 1", "Home 2", "Home 3", "HK 01 2" }));
    // A single link takes the name without a number.
    EXPECT_EQ(await(n->addFromLinks(QStringLiteral("trojan://pw@a:443"), QStringLiteral("Home"))), 1);
    EXPECT_EQ(n->data().nodes()[0]["name"], "Home");
    EXPECT_EQ(await(n->addFromLinks(QStringLiteral("vless://u@h:443?type=kcp"), QString())), 0);

    // "Home 1" is taken, so the rename goes through under a free name, which is the answer. An
    // unknown node answers nothing.
    EXPECT_EQ(await(n->renameNode(QStringLiteral("Home"), QStringLiteral("Home 1"))), QStringLiteral("Home 1 2"));
    EXPECT_EQ(await(n->renameNode(QStringLiteral("nobody"), QStringLiteral("x"))), std::nullopt);
}

TEST_F(ProxyChainNotifierTest, AnEditRebuildsAndMovesTheSelectorOntoTheChain)
{
    auto n = makeNotifier();
    await(n->setEntry(QStringLiteral("HK 01")));
    await(n->setExit(QStringLiteral("HK 01")));
    EXPECT_EQ(n->data().exit(), std::nullopt) << "the entry's own name is no exit";
    await(n->setExit(QStringLiteral("JP 01")));
    ASSERT_TRUE(n->data().active());
    EXPECT_EQ(saved(), n->data());
    const QString chain = ProxyChainInjector::chainName();
    // The chain heads the group once the rebuilt document has been read back, which has to happen
    // before the selector can move to it.
    EXPECT_EQ(controller.groups.first().all.first().name, chain);
    EXPECT_EQ(controller.selections.last(), QStringLiteral("Proxy → ") + chain);
    EXPECT_EQ(controller.groups.first().now, chain);

    // A relabelled chain has a new name: the group follows it.
    await(n->setLabel(QStringLiteral("Work")));
    EXPECT_EQ(controller.groups.first().now, QStringLiteral("🔗 Work"));
    EXPECT_EQ(controller.selections.last(), QStringLiteral("Proxy → 🔗 Work"));

    // Removing the active chain leaves the group on a plain node.
    await(n->removeChain(0));
    EXPECT_EQ(controller.groups.first().now, QStringLiteral("HK 01"));
    // Removing the last chain leaves one in its place, so there is always a current chain to edit.
    EXPECT_EQ(n->data().chains().size(), 1);
}

TEST_F(ProxyChainNotifierTest, AFailedRebuildIsLoggedAndTheEditKept)
{
    auto n = makeNotifier();
    controller.failRebuild = true;
    // The exception ends inside the edit: awaiting it does not throw. The entry stays both in
    // memory and in the file.
    await(n->setEntry(QStringLiteral("HK 01")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[proxy_chain] 配置重建失败: core refused")));
    EXPECT_EQ(n->data().entry(), QStringLiteral("HK 01"));
    EXPECT_EQ(saved().entry(), QStringLiteral("HK 01"));
}

TEST_F(ProxyChainNotifierTest, ALongLabelTakenAlreadyStillFindsAFreeName)
{
    const QString long40 = QString(40, QLatin1Char('L'));
    // The second chain is the current one, and it has no label yet. The first already has the long
    // label.
    const ProxyChainData start(Json::array(), { ChainDef { {}, {}, long40, 1 }, ChainDef { {}, {}, {}, 2 } }, 1);
    writeFile(file(), QByteArray::fromStdString(start.toJson().dump()));
    auto n = makeNotifier();
    ASSERT_EQ(n->data().current(), 1);
    await(n->setLabel(long40));
    const QString label = n->data().label().value_or(QString());
    // A chain name holds 30 characters of its label, so " 2" added after 40 letters would be cut
    // off and the names would be equal again. The label is shortened to 28 letters first, and 28 +
    // 2 fits.
    EXPECT_EQ(label, QString(28, QLatin1Char('L')) + QStringLiteral(" 2"));
    EXPECT_NE(ProxyChainInjector::chainNameFor(label), ProxyChainInjector::chainNameFor(long40));
}

TEST_F(ProxyChainNotifierTest, IssuesFromTheNodeListWaitForTheThirdDetection)
{
    const ProxyChainData start(Json::array(), { ChainDef { QStringLiteral("HK 01"), QStringLiteral("JP 01"), {}, 1 } });
    writeFile(file(), QByteArray::fromStdString(start.toJson().dump()));
    auto n = makeNotifier();
    ASSERT_FALSE(n->issue());

    // The exit "JP 01" drops out of the list. Two detections stay silent, so a list that is
    // briefly incomplete raises no issue; the third reports it.
    controller.groups.first().all = { member("HK 01"), member("US 01") };
    n->groupsChanged();
    n->groupsChanged();
    EXPECT_FALSE(n->issue());
    n->groupsChanged();
    ASSERT_TRUE(n->issue());
    EXPECT_EQ(*n->issue(), (ProxyChainIssue { std::nullopt, QStringLiteral("JP 01"), std::nullopt }));

    // Back in the list: cleared at once.
    controller.groups.first().all = { member("HK 01"), member("JP 01") };
    n->groupsChanged();
    EXPECT_FALSE(n->issue());

    // An edit judges at once.
    controller.failRebuild = true;
    controller.groups.first().all = { member("HK 01") };
    await(n->setLabel(QStringLiteral("x")));
    ASSERT_TRUE(n->issue());
    EXPECT_EQ(n->issue()->missingExit, QStringLiteral("JP 01"));

    // A build another flow asked for (a connect) is judged at once too.
    controller.built->set({ { ProxyChainBuild::exitInProvider }, { QStringLiteral("🔗 x") }, {} });
    EXPECT_EQ(n->issue(), (ProxyChainIssue { std::nullopt, std::nullopt, QStringLiteral("JP 01") }));

    // Without a node list only an exit in a provider counts.
    EXPECT_EQ(ProxyChainNotifier::detectProxyChainIssue(n->data(), {}, ProxyChainBuild::built, std::nullopt),
              std::nullopt);
    // The list of builds decides here, although the single build passed before it says built.
    EXPECT_EQ(ProxyChainNotifier::detectProxyChainIssue(n->data(), {}, ProxyChainBuild::built,
                                                        QList<ProxyChainBuild> { ProxyChainBuild::exitInProvider }),
              (ProxyChainIssue { std::nullopt, std::nullopt, QStringLiteral("JP 01") }));
}

TEST_F(ProxyChainNotifierTest, SignOutClearsEntriesAndExitsOnlyWhenThereAreAny)
{
    auto n = makeNotifier();
    await(n->clearSelectionOnLogout());
    EXPECT_FALSE(QFile::exists(file())) << "nothing to clear, nothing written";

    await(n->setEntry(QStringLiteral("HK 01")));
    await(n->setExit(QStringLiteral("JP 01")));
    await(n->setLabel(QStringLiteral("Work")));
    // Taken after the edits, so the comparison below shows that signing out saves without
    // rebuilding. The label survives; the entry and exit go.
    const int rebuilds = controller.rebuilds;
    await(n->clearSelectionOnLogout());
    EXPECT_EQ(controller.rebuilds, rebuilds);
    const ProxyChainData after = saved();
    EXPECT_EQ(after.entry(), std::nullopt);
    EXPECT_EQ(after.exit(), std::nullopt);
    EXPECT_EQ(after.label(), QStringLiteral("Work"));
}

TEST_F(ProxyChainNotifierTest, WhileLockedEditsAreShownButNeitherWrittenNorInjected)
{
    // Encrypted with a key that is not the account's, so the file cannot be opened and the data
    // counts as locked.
    const QByteArray foreign = ProfileCrypto::encrypt(R"({"nodes":[]})", QByteArray(16, char(0x33)));
    writeFile(file(), foreign);
    auto n = makeNotifier();
    ASSERT_TRUE(n->isDataLocked());
    EXPECT_TRUE(await(n->addManual(ssNode(QStringLiteral("Mine")))));
    EXPECT_EQ(n->data().nodes().size(), 1u);
    // The file must stay byte for byte the same, or an edit made while locked would destroy data
    // that the right key could still open.
    EXPECT_EQ(readFile(file()), foreign);
    EXPECT_EQ(controller.rebuilds, 1);
    EXPECT_EQ(controller.document["proxies"].size(), 2u) << "the next build carries no user node";

    int notified = 0;
    // Connected after the edit above, so the count covers the discard alone, which has to notify
    // once.
    QObject::connect(n.get(), &ProxyChainNotifier::dataChanged, [&] { ++notified; });
    await(n->discardLockedData());
    EXPECT_FALSE(n->isDataLocked());
    EXPECT_EQ(n->data(), ProxyChainData::empty());
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ProxyChainNotifierTest, ChainsAddSelectAndRemoveInPlace)
{
    auto n = makeNotifier();
    EXPECT_TRUE(await(n->addChain())) << "the only chain is empty: selected";
    EXPECT_EQ(n->data().chains().size(), 1);
    await(n->setLabel(QStringLiteral("a")));
    // An empty chain is selected again instead of a new one being added, so each gets a label
    // before the next call. With "a" and c1 to c7 there are eight, and the ninth is refused.
    for (int i = 1; i < 8; ++i) {
        ASSERT_TRUE(await(n->addChain()));
        await(n->setLabel(QStringLiteral("c%1").arg(i)));
    }
    EXPECT_FALSE(await(n->addChain()));
    await(n->selectChain(2));
    // Removing a chain before the current one shifts the index from 2 to 1, so "c2" stays
    // selected.
    await(n->removeChain(1));
    EXPECT_EQ(n->data().current(), 1);
    EXPECT_EQ(n->data().label(), QStringLiteral("c2"));
    await(n->selectChain(6));
    // Seven chains are left, and the current one is the last. Removing it moves the index back
    // from 6 to 5.
    await(n->removeChain(6));
    EXPECT_EQ(n->data().current(), 5);
    await(n->selectChain(0));
    // Removing the first chain while it is current keeps index 0, which now holds the next chain,
    // "c2".
    await(n->removeChain(0));
    EXPECT_EQ(n->data().current(), 0);
    EXPECT_EQ(n->data().label(), QStringLiteral("c2"));
    EXPECT_EQ(saved(), n->data());
}

using test::Afterlife;

/// The chain state under test, marking its end for its stand-in controller.
struct WatchedChains {
    WatchedChains(ProxyChainControllerPort port, std::unique_ptr<ProxyChainStore> store, ProxyChainStore::Log log,
                  std::shared_ptr<Afterlife> life)
        : notifier(std::move(port), std::move(store), std::move(log))
        , life(std::move(life))
    { }
    // Runs before the members are destroyed, so calls made while the notifier is being torn down
    // already come after the mark.
    ~WatchedChains() { life->gone = true; }
    ProxyChainNotifier notifier;
    std::shared_ptr<Afterlife> life;
};

TEST_F(ProxyChainNotifierTest, DestroyedAtAnyAwaitAnEditEndsWithoutReachingTheController)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(ProxyChainNotifier&)> edit;
        /// Saved before the state starts; none: an empty store.
        std::optional<ProxyChainData> stored = std::nullopt;
    };
    // Between them the edits take the paths through saving, rebuilding, reading the groups and
    // moving the selector. The last one needs a stored chain, since only a selected chain has an
    // old name to move off.
    const Case cases[] = {
        { "an entry and an exit: saved, rebuilt and the selector moved",
          [](ProxyChainNotifier& n) -> QCoro::Task<> {
              co_await n.setEntry(QStringLiteral("HK 01"));
              co_await n.setExit(QStringLiteral("JP 01"));
          } },
        { "nodes added from share links, then one renamed",
          [](ProxyChainNotifier& n) -> QCoro::Task<> {
              co_await n.addFromLinks(QStringLiteral("trojan://pw@a:443#x\nss://aes-128-gcm:pw@b:443"),
                                      QStringLiteral("Home"));
              co_await n.renameNode(QStringLiteral("Home 1"), QStringLiteral("Office"));
          } },
        { "the selected chain relabelled: rebuilt, the selector moved off the old name and onto the new",
          [](ProxyChainNotifier& n) -> QCoro::Task<> { co_await n.setLabel(QStringLiteral("Work")); },
          ProxyChainData(Json::array(), { ChainDef { QStringLiteral("HK 01"), QStringLiteral("JP 01"), {}, 1 } }) },
    };
    // Kept outside the runs, so the marks can still be read after the objects they belong to are
    // gone.
    std::vector<std::shared_ptr<Afterlife>> lives;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::destroyAtEachTurn<WatchedChains, void>(
            [&] {
                // The file and the controller are shared by the runs, and an earlier one may have
                // saved or moved the selector. Both are put back so that each run starts alike.
                QFile::remove(file());
                if (c.stored)
                    writeFile(file(), QByteArray::fromStdString(c.stored->toJson().dump()));
                // The selector is on the chain, as the last connect left it.
                controller.groups.first().all = { member("HK 01"), member("JP 01") };
                controller.groups.first().all.append(
                    Proxy { ProxyChainInjector::chainName(), QStringLiteral("Relay"), std::nullopt });
                // The stored chain has no label, so this default name is the one the relabelling
                // has to leave.
                controller.groups.first().now = ProxyChainInjector::chainName();
                auto life = std::make_shared<Afterlife>();
                lives.push_back(life);
                // The controller answers a turn later, as the real one does.
                ProxyChainControllerPort port = controller.port();
                // The original function is copied into the lambda before the member is
                // overwritten. The mark is held by shared pointer, so a call that comes too late
                // can still be noted.
                port.setupClashConfig = [inner = port.setupClashConfig, life] {
                    life->note();
                    return test::aTurnAfter(inner());
                };
                port.updateGroups = [inner = port.updateGroups, life] {
                    life->note();
                    return test::aTurnAfter(inner());
                };
                port.changeProxy = [inner = port.changeProxy, life](QString group, QString proxy) {
                    life->note();
                    return test::aTurnAfter(inner(std::move(group), std::move(proxy)));
                };
                // Reading the groups is a plain call and gets no extra turn, but a read after the
                // end counts as well.
                port.groups = [inner = port.groups, life] {
                    life->note();
                    return inner();
                };
                // Goes to both the store and the notifier, so a late log line from either is noted
                // too.
                const ProxyChainStore::Log log = [life](const QString&) { life->note(); };
                return std::make_unique<WatchedChains>(std::move(port),
                                                       std::make_unique<ProxyChainStore>(home.path(), log), log, life);
            },
            [&](WatchedChains& w) { return c.edit(w.notifier); });
    }
    // Summed after all the runs, so a call that arrives during a later run is still counted
    // against the one that made it.
    int late = 0;
    for (const auto& life : lives)
        late += life->late;
    EXPECT_EQ(late, 0);
}

} // namespace
