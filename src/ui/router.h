#pragma once

// The route stack of the window. C++ owns it: an outer stack (the tab shell
// or a full-window page at its base, pages pushed above) and one stack per
// shell branch, so each tab keeps its pages while another is shown. QML
// hosts (one StackView per stack) apply the push, pop and reset requests.
// Before every navigation a user who is not signed in goes to "/login" and
// a signed-in user at "/login" goes to "/". The branches live in the shell:
// when the shell goes (a sign-out), they go with it.

#include "common/async/completer.h"
#include "ui/route_table.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The tabs of the bottom bar, with their icons passed through the skin.
class NavItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")

public:
    enum Role { IconRole = Qt::UserRole + 1, SelectedIconRole, LabelRole };
    /// The labels follow the interface language.
    explicit NavItemsModel(QObject* parent = nullptr);

    void setLogsVisible(bool visible);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool m_logsVisible = false;
};

/// What a page of a route is made of: its QML component and, when it has
/// one, its view model (owned by the router until the page goes).
struct RoutePage {
    QUrl component;
    QObject* model = nullptr;
};

class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged FINAL)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY locationChanged FINAL)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY locationChanged FINAL)
    Q_PROPERTY(bool logsVisible READ logsVisible NOTIFY logsVisibleChanged FINAL)
    Q_PROPERTY(kestivo::NavItemsModel* navItems READ navItems CONSTANT FINAL)
    /// A page that must not be left by the system back is shown (a search or
    /// a selection in progress).
    Q_PROPERTY(bool backBlocked READ backBlocked NOTIFY backBlockedChanged FINAL)
    /// The shell branches opened since the shell was made, one bit each:
    /// a branch's stack is drawn from its first page on, so the tabs a run
    /// never opens cost nothing. Set before the branch's first page is asked
    /// for.
    Q_PROPERTY(int openedBranches READ openedBranches NOTIFY openedBranchesChanged FINAL)

public:
    /// The outer stack's id in the stack requests; branches are 0 to 4.
    static constexpr int kOuter = -1;
    static constexpr int kBranches = 5;
    /// The outer page that is the tab shell itself.
    static inline const QUrl kShellComponent { QStringLiteral("qrc:/qt/qml/Kestivo/Ui/ShellPage.qml") };

    // Not default-constructible: QML must take the current router through
    // create(), not make one of its own.
    explicit Router(QObject* parent);
    ~Router() override;

    /// The router QML sees; set by the application before the first page.
    static void setCurrent(Router* router);
    static Router* current();
    static Router* create(QQmlEngine*, QJSEngine*);

    /// Pages register by route name; a route without one shows an empty page
    /// under the route's title. extra: the navigation's extra value.
    using PageFactory = std::function<RoutePage(const QString& location, const QVariant& extra)>;
    void registerPage(const QString& routeName, PageFactory factory);
    /// A page is registered for the route of a location (its query aside):
    /// an entry to a page that has not landed stays hidden.
    bool hasPage(const QString& location) const;

    void setSignedIn(bool signedIn);
    /// The two settings logs visibility follows; turning either off while on
    /// the logs tab goes to "/".
    void setLogSettings(bool logCapture, bool developerMode);

    /// Goes to "/login", the start location.
    void start();
    /// Replaces the route stack with the one of a location.
    Q_INVOKABLE void go(const QString& location, const QVariant& extra = {});
    /// Opens a location above the current page; completes with the value the
    /// page is closed with (none without one, or when it is replaced).
    QCoro::Task<std::optional<QVariant>> push(QString location, QVariant extra = {});
    Q_INVOKABLE void pushLocation(const QString& location) { openAbove(location, {}); }
    /// Closes the top page with a value; nothing at a stack's root.
    Q_INVOKABLE void pop(const QVariant& result = {});
    /// A tap on tab i of the bottom bar.
    Q_INVOKABLE void selectTab(int tab);
    /// The system back (Esc, the back key): closes the top page unless the
    /// shown page blocks it.
    Q_INVOKABLE void back();
    void setBackBlocked(bool blocked);

    QString location() const;
    int currentTab() const { return tabForPath(location(), m_logsVisible); }
    int currentBranch() const { return m_currentBranch; }
    bool logsVisible() const { return m_logsVisible; }
    NavItemsModel* navItems() { return &m_navItems; }
    bool backBlocked() const { return m_backBlocked; }
    int openedBranches() const { return m_openedBranches; }
    /// The locations of a stack, bottom first (the shell reads as "shell").
    QStringList stackLocations(int stack) const;

    /// Where navigation to a location ends after the redirects.
    QString redirect(const QString& location, const QVariant& extra) const;

Q_SIGNALS:
    void pushRequested(int stack, const QUrl& component, const QVariantMap& properties, bool instant);
    void popRequested(int stack, bool instant);
    void resetRequested(int stack, const QUrl& component, const QVariantMap& properties);
    void locationChanged();
    void logsVisibleChanged();
    void backBlockedChanged();
    void openedBranchesChanged();
    /// The shown page is about to be replaced, covered or closed; the new
    /// one is not made yet. What the page opened over itself (its sheets
    /// and dialogs) goes with it.
    void leavingPage();

private:
    struct Entry {
        QString location;
        const RouteDef* route = nullptr; // null: the tab shell
        QVariant extra;
        QPointer<QObject> model;
        std::shared_ptr<Completer<std::optional<QVariant>>> closed;
    };
    using Stack = std::vector<Entry>;

    Stack& stack(int id) { return id == kOuter ? m_outer : m_branches[static_cast<size_t>(id)]; }
    std::shared_ptr<Completer<std::optional<QVariant>>> openAbove(const QString& location, const QVariant& extra);
    Entry makeEntry(const QString& location, const RouteDef* route, const QVariant& extra);
    QVariantMap pageProperties(Entry& entry, QUrl* component);
    void resetTo(int stackId, Entry entry);
    void pushOnto(int stackId, Entry entry);
    void release(Entry& entry, std::optional<QVariant> result);
    void setOpenedBranches(int branches);
    void ensureShell();
    void showBranchRoute(const QString& location, const RouteDef& route, const QVariant& extra);
    /// The shell is the window's page, with nothing above it.
    bool shellShownAlone() const;
    /// The branch route already shows: a navigation to it leaves nothing.
    bool showsBranchRoute(const QString& location, const RouteDef& route) const;
    /// A location sent elsewhere, to the full page shown already (a page
    /// asked for after the session ended is the sign-in page): the page
    /// stays as it is, with what it opened over itself.
    bool redirectedToShownPage(const QString& location, const QString& target) const;
    /// The locations a branch route's stack holds, bottom first.
    static QStringList branchChain(const QString& location, const RouteDef& route);

    Stack m_outer;
    std::array<Stack, kBranches> m_branches;
    /// Models of closed pages, deleted after a delay (or with the router).
    std::vector<QPointer<QObject>> m_releasing;
    int m_currentBranch = 0;
    bool m_signedIn = false;
    bool m_logCapture = false;
    bool m_developerMode = false;
    bool m_logsVisible = false;
    bool m_backBlocked = false;
    int m_openedBranches = 0;
    QHash<QString, PageFactory> m_pages;
    NavItemsModel m_navItems;
};

} // namespace kestivo
