/*
 * Holds the fixed route table and answers lookups on it, and translates between tab indexes,
 * branches and paths. Tabs and branches are numbered differently: the docs branch, 2, has no tab,
 * so tab 2 is branch 3 and tab 3 is branch 4. A page is found in two steps, from its path to its
 * RouteDef and from the route's name to its title key.
 */
#include "ui/route_table.h"

#include <QHash>

namespace kestivo {

const QList<RouteDef>& routes()
{
    // The table is static and const, so pointers from routeForPath() stay valid while the program
    // runs. A parentPath must itself be a path in this table, because the router looks it up to
    // build the root page. Deeper pages such as /mine/tools/logs still name /mine, the root of the
    // branch, and not /mine/tools.
    static const QList<RouteDef> table {
        { QStringLiteral("/"), QStringLiteral("home"), 0, true, {} },
        { QStringLiteral("/plans"), QStringLiteral("plans"), 1, true, {} },
        { QStringLiteral("/docs"), QStringLiteral("docs"), 2, true, {} },
        { QStringLiteral("/docs/article"), QStringLiteral("docs_article"), std::nullopt, false, {} },
        { QStringLiteral("/mine"), QStringLiteral("mine"), 3, true, {} },
        { QStringLiteral("/mine/invite"), QStringLiteral("invite"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/devices"), QStringLiteral("login_devices"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/orders"), QStringLiteral("orders"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tickets"), QStringLiteral("tickets"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tickets/detail"), QStringLiteral("ticket_detail"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tools"), QStringLiteral("tools"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/recharge"), QStringLiteral("recharge"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tools/connections"), QStringLiteral("connections"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tools/logs"), QStringLiteral("tools_logs"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tools/rules"), QStringLiteral("custom_rules"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/mine/tools/unlock-check"), QStringLiteral("unlock_check"), 3, false,
          QStringLiteral("/mine") },
        { QStringLiteral("/mine/net-check"), QStringLiteral("net_check"), 3, false, QStringLiteral("/mine") },
        { QStringLiteral("/logs"), QStringLiteral("logs"), 4, true, {} },
        { QStringLiteral("/proxies"), QStringLiteral("proxies"), 0, false, QStringLiteral("/") },
        { QStringLiteral("/plans/purchase"), QStringLiteral("plan_purchase"), std::nullopt, false, {} },
        { QStringLiteral("/subscription"), QStringLiteral("subscription"), std::nullopt, false, {} },
        { QStringLiteral("/proxy-chain"), QStringLiteral("proxy_chain"), std::nullopt, false, {} },
        { QStringLiteral("/login"), QStringLiteral("login"), std::nullopt, false, {} },
        { QStringLiteral("/register"), QStringLiteral("register"), std::nullopt, false, {}, true },
        { QStringLiteral("/forgot-password"), QStringLiteral("forgot_password"), std::nullopt, false, {}, true },
    };
    return table;
}

// Cuts the query and then compares the whole path: /mine/orders?page=2 finds /mine/orders, while
// /mine/orders/ with its trailing slash finds nothing.
const RouteDef* routeForPath(const QString& path)
{
    const QString bare = path.section(u'?', 0, 0);
    for (const auto& route : routes()) {
        if (route.path == bare)
            return &route;
    }
    return nullptr;
}

// A new route needs an entry here as well, or its title key is empty. Two routes may share a key,
// as docs and docs_article do.
QString routeTitleKey(const QString& routeName)
{
    // Route names are paths' words, not texts: each route is titled with the
    // message its page (or its tab) is known by.
    static const QHash<QString, QString> keys {
        { QStringLiteral("home"), QStringLiteral("xboardHome") },
        { QStringLiteral("plans"), QStringLiteral("xboardPlans") },
        { QStringLiteral("docs"), QStringLiteral("mineDocsTitle") },
        { QStringLiteral("docs_article"), QStringLiteral("mineDocsTitle") },
        { QStringLiteral("mine"), QStringLiteral("userCenter") },
        { QStringLiteral("invite"), QStringLiteral("invite") },
        { QStringLiteral("login_devices"), QStringLiteral("mineLoginDevices") },
        { QStringLiteral("orders"), QStringLiteral("mineOrderHistory") },
        { QStringLiteral("tickets"), QStringLiteral("mineMyTickets") },
        { QStringLiteral("ticket_detail"), QStringLiteral("ticketDetails") },
        { QStringLiteral("tools"), QStringLiteral("tools") },
        { QStringLiteral("recharge"), QStringLiteral("mineBalanceRecharge") },
        { QStringLiteral("connections"), QStringLiteral("connections") },
        { QStringLiteral("tools_logs"), QStringLiteral("logs") },
        { QStringLiteral("custom_rules"), QStringLiteral("customRules") },
        { QStringLiteral("proxy_chain"), QStringLiteral("proxyChain") },
        { QStringLiteral("unlock_check"), QStringLiteral("unlockCheck") },
        { QStringLiteral("net_check"), QStringLiteral("networkDiagnostics") },
        { QStringLiteral("logs"), QStringLiteral("logs") },
        { QStringLiteral("proxies"), QStringLiteral("proxies") },
        { QStringLiteral("plan_purchase"), QStringLiteral("xboardPurchaseSubscription") },
        { QStringLiteral("subscription"), QStringLiteral("mineTrafficDetails") },
        { QStringLiteral("login"), QStringLiteral("xboardLogin") },
        { QStringLiteral("register"), QStringLiteral("xboardRegister") },
        { QStringLiteral("forgot_password"), QStringLiteral("xboardForgotPassword") },
    };
    return keys.value(routeName);
}

// An index outside 0 to 3 falls back to branch 0, the home branch, so the result can be used as a
// branch index.
int branchOfTab(int tab)
{
    static const int branches[] { 0, 1, 3, 4 };
    return tab >= 0 && tab < 4 ? branches[tab] : 0;
}

// Must agree with branchOfTab(): each path returned here is the root page of the branch given
// there, and other indexes lead home in both.
QString rootPathOfTab(int tab)
{
    switch (tab) {
    case 1:
        return QStringLiteral("/plans");
    case 2:
        return QStringLiteral("/mine");
    case 3:
        return QStringLiteral("/logs");
    default:
        return QStringLiteral("/");
    }
}

// Matches by prefix so that sub-pages light their tab: /mine/tools/logs gives 2, and
// /plans/purchase gives 1 although it is a full-window page. Paths without a tab, such as /docs,
// give 0, and so does /logs while its tab is hidden.
int tabForPath(const QString& path, bool logsVisible)
{
    if (path.startsWith(QLatin1String("/plans")))
        return 1;
    if (path.startsWith(QLatin1String("/mine")))
        return 2;
    if (path.startsWith(QLatin1String("/logs")) && logsVisible)
        return 3;
    return 0;
}

} // namespace kestivo
