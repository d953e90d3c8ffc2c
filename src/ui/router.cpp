/*
 * Keeps navigation as stacks of entries: an outer one for the shell and full-window pages, and one
 * per branch for pages inside the shell. go() and openAbove() pass a location through redirect(),
 * emit leavingPage if a page is left, change the stacks and then emit locationChanged; resets,
 * pushes and pops are signalled for the view to follow. Branches hold pages only while the shell
 * is at the bottom of the outer stack. An entry's completer, completed when the page goes, is what
 * push() waits for.
 */
#include "ui/router.h"

#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace kestivo {

namespace {

Router* g_current = nullptr;

const QUrl kPlaceholder { QStringLiteral("qrc:/qt/qml/Kestivo/Ui/RoutePlaceholder.qml") };
/// A page's view model outlives its item's closing transition.
constexpr int kReleaseDelayMs = 1000;

QString barePath(const QString& location)
{
    return location.section(u'?', 0, 0);
}

struct NavTab {
    const char* icon;
    const char* selectedIcon;
    const char* labelKey;
};

// A row is a tab index, in the order branchOfTab() uses. Logs must stay last: hiding it then
// leaves rows 0 to 2 in place.
constexpr NavTab kTabs[] {
    { "power_settings_new", "power_settings_new", "xboardHome" },
    { "shopping_cart", "shopping_cart", "xboardPlans" },
    { "person_outline", "person", "userCenter" },
    { "list", "", "logs" },
};

} // namespace

NavItemsModel::NavItemsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), { LabelRole });
    });
}

void NavItemsModel::setLogsVisible(bool visible)
{
    if (visible == m_logsVisible)
        return;
    if (visible) {
        beginInsertRows({}, 3, 3);
        // The flag flips between begin and end because rowCount() reads it: views must see three
        // rows before the insertion and four after.
        m_logsVisible = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 3, 3);
        m_logsVisible = false;
        endRemoveRows();
    }
}

int NavItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : (m_logsVisible ? 4 : 3);
}

QVariant NavItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& tab = kTabs[index.row()];
    switch (role) {
    case IconRole:
        return zuviIcon(QString::fromLatin1(tab.icon));
    case SelectedIconRole: {
        // A tab without a selected icon shows its icon when selected.
        const QString selected = QString::fromLatin1(tab.selectedIcon);
        return zuviIcon(selected.isEmpty() ? QString::fromLatin1(tab.icon) : selected);
    }
    case LabelRole:
        return appLocalizations().text(QString::fromLatin1(tab.labelKey));
    default:
        return {};
    }
}

QHash<int, QByteArray> NavItemsModel::roleNames() const
{
    return { { IconRole, "icon" }, { SelectedIconRole, "selectedIcon" }, { LabelRole, "label" } };
}

Router::Router(QObject* parent)
    : QObject(parent)
{ }

Router::~Router()
{
    if (g_current == this)
        g_current = nullptr;
    // Page models work on the parts the application view owns (holders,
    // controller), which go right after the router: none may outlive it,
    // neither a page still open nor one waiting out its release delay.
    // A caller still awaiting a page's result hears that it closed.
    auto close = [](Entry& entry) {
        delete entry.model.data();
        if (entry.closed)
            entry.closed->complete(std::nullopt);
    };
    for (Entry& entry : m_outer)
        close(entry);
    for (Stack& pages : m_branches)
        for (Entry& entry : pages)
            close(entry);
    // Models already deleted by their timer read as null here; deleting one still waiting also
    // ends its timer, whose context object it is.
    for (const QPointer<QObject>& model : m_releasing)
        delete model.data();
}

void Router::setCurrent(Router* router)
{
    g_current = router;
}

Router* Router::current()
{
    return g_current;
}

Router* Router::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT(g_current);
    QQmlEngine::setObjectOwnership(g_current, QQmlEngine::CppOwnership);
    return g_current;
}

void Router::registerPage(const QString& routeName, PageFactory factory)
{
    m_pages.insert(routeName, std::move(factory));
}

bool Router::hasPage(const QString& location) const
{
    const RouteDef* route = routeForPath(location);
    return route && m_pages.contains(route->name);
}

// Applies the rules until one pass changes nothing: signed out, /mine becomes /login, which the
// second pass keeps. The outcome is in the route table, query aside, so go() and openAbove() use
// its route without a null check.
QString Router::redirect(const QString& location, const QVariant& extra) const
{
    QString current = location;
    // At most five redirects in a row.
    for (int i = 0; i < 5; ++i) {
        const QString bare = barePath(current);
        QString next = current;
        const RouteDef* route = routeForPath(bare);
        if (!m_signedIn && bare != QLatin1String("/login") && !(route && route->signedOut))
            next = QStringLiteral("/login");
        else if (m_signedIn && bare == QLatin1String("/login"))
            next = QStringLiteral("/");
        else if (!route)
            next = QStringLiteral("/");
        else if (bare == QLatin1String("/plans/purchase") && !extra.isValid())
            // A deep link without its plan opens the plan list, not a page on
            // nothing.
            next = QStringLiteral("/plans");
        if (next == current)
            break;
        current = next;
    }
    return current;
}

void Router::start()
{
    go(QStringLiteral("/login"));
}

void Router::go(const QString& location, const QVariant& extra)
{
    const QString target = redirect(location, extra);
    if (redirectedToShownPage(location, target))
        return;
    // The extra was meant for the requested location, so a page reached by redirect does not get
    // it.
    const QVariant kept = target == location ? extra : QVariant();
    const RouteDef* route = routeForPath(target);
    if (!route->branch || !showsBranchRoute(target, *route))
        Q_EMIT leavingPage();
    if (route->branch)
        showBranchRoute(target, *route, kept);
    else
        resetTo(kOuter, makeEntry(target, route, kept));
    Q_EMIT locationChanged();
}

// The arguments are taken by value because the coroutine outlives the call. It ends with the
// result given to pop(), with nullopt if the page is closed otherwise, and at once if openAbove()
// returns null.
QCoro::Task<std::optional<QVariant>> Router::push(QString location, QVariant extra)
{
    const auto closed = openAbove(location, extra);
    if (!closed)
        co_return std::nullopt;
    auto result = co_await closed->future();
    co_return result;
}

// Returns the new entry's completer, or null for a redirect to the page on show, a tab's root page
// or /login. From /mine/tools, pushing /mine/tools/logs makes the stack /mine, /mine/tools,
// /mine/tools/logs, whereas go() would rebuild it as /mine, /mine/tools/logs.
std::shared_ptr<Completer<std::optional<QVariant>>> Router::openAbove(const QString& location, const QVariant& extra)
{
    const QString target = redirect(location, extra);
    if (redirectedToShownPage(location, target))
        return nullptr;
    const QVariant kept = target == location ? extra : QVariant();
    const RouteDef* route = routeForPath(target);
    if (!route->branch || !route->parentPath.isEmpty() || !showsBranchRoute(target, *route))
        Q_EMIT leavingPage();
    std::shared_ptr<Completer<std::optional<QVariant>>> closed;
    if (route->branch && !route->parentPath.isEmpty()) {
        const int branch = *route->branch;
        ensureShell();
        auto& pages = stack(branch);
        if (pages.empty() || pages.front().location != route->parentPath)
            resetTo(branch, makeEntry(route->parentPath, routeForPath(route->parentPath), {}));
        auto entry = makeEntry(target, route, kept);
        closed = entry.closed;
        pushOnto(branch, std::move(entry));
        m_currentBranch = branch;
    } else if (route->branch) {
        showBranchRoute(target, *route, kept);
    } else if (route->name == QLatin1String("login")) {
        resetTo(kOuter, makeEntry(target, route, kept));
    } else {
        auto entry = makeEntry(target, route, kept);
        closed = entry.closed;
        pushOnto(kOuter, std::move(entry));
    }
    Q_EMIT locationChanged();
    return closed;
}

// Takes the top full-window page if there are several outer entries, else the top sub-page of the
// current branch. The last outer entry and a branch's root stay: /mine, /mine/orders pops to
// /mine, and a second call does nothing.
void Router::pop(const QVariant& result)
{
    int id = kOuter;
    if (m_outer.size() <= 1) {
        if (m_outer.empty() || m_outer.front().route)
            return;
        id = m_currentBranch;
        if (stack(id).size() <= 1)
            return;
    }
    Q_EMIT leavingPage();
    auto& pages = stack(id);
    Entry top = std::move(pages.back());
    pages.pop_back();
    Q_EMIT popRequested(id, top.route && top.route->instant);
    release(top, result.isValid() ? std::optional<QVariant>(result) : std::nullopt);
    Q_EMIT locationChanged();
}

void Router::selectTab(int tab)
{
    if (tab == 3 && !m_logsVisible)
        return;
    if (tab != currentTab()) {
        go(rootPathOfTab(tab));
        return;
    }
    const int branch = branchOfTab(tab);
    if (stack(branch).empty()) {
        go(rootPathOfTab(tab));
        return;
    }
    // The branch keeps its location (a sub-page stays open).
    if (!shellShownAlone() || branch != m_currentBranch)
        Q_EMIT leavingPage();
    // A branch with pages implies a shell at the bottom, so this only closes the full-window pages
    // above it and does not clear the branch.
    ensureShell();
    m_currentBranch = branch;
    Q_EMIT locationChanged();
}

// The block holds for this call only; pop() goes through regardless.
void Router::back()
{
    if (!m_backBlocked)
        pop();
}

void Router::setBackBlocked(bool blocked)
{
    if (blocked == m_backBlocked)
        return;
    m_backBlocked = blocked;
    Q_EMIT backBlockedChanged();
}

// Sends the shown location through go() again so that redirect() judges it by the new state:
// signing out on /mine ends at /login. Before the first page there is only the flag to record.
void Router::setSignedIn(bool signedIn)
{
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    if (!m_outer.empty())
        go(location(), m_outer.back().extra);
}

void Router::setLogSettings(bool logCapture, bool developerMode)
{
    // Compared with the old settings, so it must come before they are overwritten.
    const bool turnedOff = (m_logCapture && !logCapture) || (m_developerMode && !developerMode);
    m_logCapture = logCapture;
    m_developerMode = developerMode;
    const bool visible = logCapture && developerMode;
    if (visible != m_logsVisible) {
        m_logsVisible = visible;
        m_navItems.setLogsVisible(visible);
        Q_EMIT logsVisibleChanged();
        Q_EMIT locationChanged();
    }
    // Either setting going off leaves the logs page, even if the other was off and the tab already
    // hidden.
    if (turnedOff && location().startsWith(QLatin1String("/logs")))
        go(QStringLiteral("/"));
}

// Keeps a full-window page from being rebuilt when a request only leads back to it, as when a
// signed-out user on /login asks for /mine. Asking for /login itself does rebuild it.
bool Router::redirectedToShownPage(const QString& location, const QString& target) const
{
    return target != location && !m_outer.empty() && m_outer.back().route && m_outer.back().location == target;
}

QString Router::location() const
{
    if (m_outer.empty())
        return {};
    const Entry& top = m_outer.back();
    if (top.route)
        return top.location;
    const auto& branch = m_branches[static_cast<size_t>(m_currentBranch)];
    return branch.empty() ? QStringLiteral("/") : branch.back().location;
}

QStringList Router::stackLocations(int id) const
{
    const Stack& pages = id == kOuter ? m_outer : m_branches[static_cast<size_t>(id)];
    QStringList out;
    for (const auto& entry : pages)
        out.append(entry.route ? entry.location : QStringLiteral("shell"));
    return out;
}

Router::Entry Router::makeEntry(const QString& location, const RouteDef* route, const QVariant& extra)
{
    Entry entry;
    entry.location = location;
    entry.route = route;
    entry.extra = extra;
    entry.closed = Completer<std::optional<QVariant>>::create();
    return entry;
}

// Stores the factory's model in the entry besides returning the properties, so it must run before
// the entry is moved into a stack, or release() would find no model to delete.
QVariantMap Router::pageProperties(Entry& entry, QUrl* component)
{
    if (!entry.route) {
        *component = kShellComponent;
        return {};
    }
    const auto factory = m_pages.value(entry.route->name);
    if (!factory) {
        *component = kPlaceholder;
        return { { QStringLiteral("titleKey"), routeTitleKey(entry.route->name) } };
    }
    const RoutePage page = factory(entry.location, entry.extra);
    *component = page.component;
    if (!page.model)
        return {};
    QQmlEngine::setObjectOwnership(page.model, QQmlEngine::CppOwnership);
    entry.model = page.model;
    return { { QStringLiteral("model"), QVariant::fromValue(page.model) } };
}

// Replaces a whole stack by one entry. Old entries are released after resetRequested, so their
// models are still there while the view swaps the pages.
void Router::resetTo(int id, Entry entry)
{
    auto& pages = stack(id);
    Stack old = std::exchange(pages, {});
    if (id == kOuter) {
        // The branches' pages are drawn inside the shell that goes now: a
        // full page or a new shell (whose stacks start empty) follows, so a
        // later session opens each tab afresh.
        for (Stack& branch : m_branches) {
            std::move(branch.begin(), branch.end(), std::back_inserter(old));
            branch.clear();
        }
        m_currentBranch = 0;
        setOpenedBranches(0);
    } else {
        // Bit n marks branch n as opened: with branch 0 open, resetting branch 3 gives 1 | 8 = 9.
        setOpenedBranches(m_openedBranches | (1 << id));
    }
    QUrl component;
    const QVariantMap properties = pageProperties(entry, &component);
    pages.push_back(std::move(entry));
    Q_EMIT resetRequested(id, component, properties);
    for (auto& gone : old)
        release(gone, std::nullopt);
}

void Router::pushOnto(int id, Entry entry)
{
    QUrl component;
    const QVariantMap properties = pageProperties(entry, &component);
    const bool instant = entry.route->instant;
    stack(id).push_back(std::move(entry));
    Q_EMIT pushRequested(id, component, properties, instant);
}

// Completes the waiting caller at once but deletes the model only after kReleaseDelayMs. The list
// keeps track of the waiting models so that the destructor can delete them early.
void Router::release(Entry& entry, std::optional<QVariant> result)
{
    if (entry.model) {
        // Pending releases whose models are gone are dropped as new ones come.
        std::erase_if(m_releasing, [](const QPointer<QObject>& model) { return model.isNull(); });
        m_releasing.push_back(entry.model);
        QTimer::singleShot(kReleaseDelayMs, entry.model.data(), &QObject::deleteLater);
    }
    if (entry.closed)
        entry.closed->complete(std::move(result));
}

void Router::setOpenedBranches(int branches)
{
    if (branches == m_openedBranches)
        return;
    m_openedBranches = branches;
    Q_EMIT openedBranchesChanged();
}

// Makes the shell the top outer entry. Without one the outer stack is reset, which clears every
// branch; with one, the full-window pages above are popped one by one and their callers get
// nullopt.
void Router::ensureShell()
{
    if (m_outer.empty() || m_outer.front().route) {
        resetTo(kOuter, makeEntry(QString(), nullptr, {}));
        return;
    }
    while (m_outer.size() > 1) {
        Entry top = std::move(m_outer.back());
        m_outer.pop_back();
        Q_EMIT popRequested(kOuter, false);
        release(top, std::nullopt);
    }
}

// An equal chain leaves the branch's pages as they are and drops the new extra. A different one,
// if only in its query, rebuilds the branch: /mine/orders gives /mine without extra, then
// /mine/orders with it.
void Router::showBranchRoute(const QString& location, const RouteDef& route, const QVariant& extra)
{
    ensureShell();
    const int branch = *route.branch;
    const QStringList chain = branchChain(location, route);
    if (stackLocations(branch) != chain) {
        const QString rootLocation = chain.front();
        resetTo(branch, makeEntry(rootLocation, routeForPath(rootLocation), chain.size() == 1 ? extra : QVariant()));
        if (chain.size() == 2)
            pushOnto(branch, makeEntry(location, &route, extra));
    }
    m_currentBranch = branch;
}

bool Router::shellShownAlone() const
{
    return m_outer.size() == 1 && !m_outer.front().route;
}

bool Router::showsBranchRoute(const QString& location, const RouteDef& route) const
{
    return shellShownAlone() && m_currentBranch == *route.branch
        && stackLocations(*route.branch) == branchChain(location, route);
}

// One entry for a root page, two for a sub-page, however deep its path: /mine/tools/logs gives
// /mine, /mine/tools/logs.
QStringList Router::branchChain(const QString& location, const RouteDef& route)
{
    QStringList chain;
    if (!route.parentPath.isEmpty())
        chain.append(route.parentPath);
    chain.append(location);
    return chain;
}

} // namespace kestivo
