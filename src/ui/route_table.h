#pragma once

// The account side's routes: a tab shell of five branches (home, plans,
// knowledge base, user centre, logs) and the full-window pages above it.

#include <QList>
#include <QString>

#include <optional>

namespace kestivo {

struct RouteDef {
    QString path;
    QString name;
    /// The shell branch the route lives in; none for a full-window page.
    std::optional<int> branch;
    /// Switches without a transition (the shell's tab pages).
    bool instant = false;
    /// The path of the branch's root page, which the route is pushed above
    /// (kept when it is already the bottom of the branch).
    QString parentPath;
    /// Open to a signed-out user (the pages the sign-in page leads to).
    bool signedOut = false;
};

/// The route table, in order.
const QList<RouteDef>& routes();
/// The route of a path (query ignored), or null.
const RouteDef* routeForPath(const QString& path);
/// The message key of a route's title, by route name; "" for a name that is
/// no route.
QString routeTitleKey(const QString& routeName);

/// Branch of a tab index: 0 home, 1 plans, 2 user centre, 3 logs.
int branchOfTab(int tab);
/// The root path of a tab index.
QString rootPathOfTab(int tab);
/// The highlighted tab for a location path.
int tabForPath(const QString& path, bool logsVisible);

} // namespace kestivo
