// The connections page against the stand-in core with real traffic through
// its mixed port: a held request shows up with its chain, bytes and age; a
// swipe closes it in the core and it is recorded once in the recent list;
// close-all after confirmation empties the list.

#include "controller_fixture.h"

#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "views/tools/connections_model.h"
#include "views/tools/tool_page_deps_fixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ConnectionsPageEndToEnd : public ControllerFixture {
protected:
    /// A request through the core's mixed port to a server that never
    /// answers, so the connection stays open.
    std::unique_ptr<QProcess> holdOpen(quint16 port)
    {
        auto curl = std::make_unique<QProcess>();
        curl->start(QStringLiteral("curl"),
                    { "-sS", "--noproxy", "", "--max-time", "60", "-x",
                      QStringLiteral("http://127.0.0.1:%1").arg(mixedPort()),
                      QStringLiteral("http://127.0.0.1:%1/held").arg(port) });
        EXPECT_TRUE(curl->waitForStarted());
        return curl;
    }

    static bool ended(const QProcess& process)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    }

    QStringList recentIds() const
    {
        QStringList ids;
        for (const Connection& c : holders->get(requestsProvider).state()->list())
            ids.append(c.id);
        return ids;
    }
};

TEST_F(ConnectionsPageEndToEnd, ListsClosesOneAndClosesAll)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.push_back(socket);
    });

    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());

    ConnectionsDeps deps = quietConnectionsDeps(*holders);
    deps.fetch = [this] { return core->tryGetConnections(); };
    deps.closeOne = [this](QString id) { core->closeConnection(id); };
    deps.closeAll = [this] { return core->closeConnections(); };
    QString confirmed;
    deps.confirm = [&confirmed](QString, QString text) -> QCoro::Task<bool> {
        confirmed = text;
        co_return true;
    };
    ConnectionsModel page(deps);
    page.start();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }, 30s));

    auto first = holdOpen(silent.serverPort());
    ASSERT_TRUE(waitUntil([&] { return page.rowCount() == 1; }, 30s));
    const QString id = page.rows().first().id;
    EXPECT_TRUE(page.data(page.index(0), ConnectionsModel::DescRole)
                    .toString()
                    .endsWith(QStringLiteral(":%1").arg(silent.serverPort())));
    EXPECT_FALSE(page.data(page.index(0), ConnectionsModel::ChainRole).toString().isEmpty());
    EXPECT_TRUE(page.data(page.index(0), ConnectionsModel::AgeRole).toString().endsWith('s'));
    ASSERT_TRUE(waitUntil(
        [&] { return page.data(page.index(0), ConnectionsModel::UploadRole).toString() != QStringLiteral("0 B"); },
        30s))
        << "the request's bytes are counted";

    // A swipe: gone from the page at once, closed in the core, recorded once.
    page.closeRow(0);
    EXPECT_EQ(page.rowCount(), 0);

    ASSERT_TRUE(ended(*first)) << "the core closed the connection";
    ASSERT_TRUE(waitUntil([&] { return recentIds().contains(id); }, 30s));
    spin(2500ms);
    EXPECT_EQ(recentIds().count(id), 1);
    EXPECT_EQ(page.rowCount(), 0);

    // Close all, after confirmation.
    auto second = holdOpen(silent.serverPort());
    auto third = holdOpen(silent.serverPort());
    ASSERT_TRUE(waitUntil([&] { return page.rowCount() == 2; }, 30s));
    await(page.closeAllAfterConfirmation());
    EXPECT_EQ(confirmed, QStringLiteral("Make sure to reset"));
    ASSERT_TRUE(waitUntil([&] { return page.empty(); }, 30s));
    EXPECT_TRUE(ended(*second));
    EXPECT_TRUE(ended(*third));
    qDeleteAll(held);
}

TEST_F(ConnectionsPageEndToEnd, ACoreThatDoesNotAnswerGivesAFailedReadNotAnEmptyList)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    ASSERT_TRUE(await(core->tryGetConnections()).has_value());

    // Frozen, the core still runs but answers nothing until the request
    // times out: the page must keep what it shows, not record every live
    // connection as finished.
    const auto cores = processesOf(corePath());
    ASSERT_EQ(cores.size(), 1);
    ::kill(cores.first(), SIGSTOP);
    const auto frozen = await(core->tryGetConnections());
    ::kill(cores.first(), SIGCONT);
    EXPECT_FALSE(frozen.has_value());
    EXPECT_TRUE(await(core->tryGetConnections()).has_value());
}

} // namespace
