/*
 * Turns each tray state into a native icon and menu, and menu clicks into controller calls. update
 * passes the state to doUpdate, which makes the icon first, then either builds a menu or refreshes
 * the existing one in place. The newest state stays in m_last, from which later clicks, tests and
 * the copied line work. Two detached coroutines, one finding the MATCH rule's target and one
 * timing the current node, carry a generation number, and their result is displayed only while
 * that number is unchanged. Tray owns the menu; the Qt backend merely points at it.
 */
#include "desktop/tray.h"

#include "common/async/detached_task.h"
#include "common/constant.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "common/render.h"
#include "l10n/app_localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QTimer>

#include <cxxabi.h>
#include <stdexcept>
#include <typeinfo>

namespace kestivo {

namespace {

QString l10n(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

QString modeKey(Mode mode)
{
    switch (mode) {
    case Mode::rule:
        return QStringLiteral("rule");
    case Mode::global:
        return QStringLiteral("global");
    case Mode::direct:
        return QStringLiteral("direct");
    }
    return {};
}

// Gives the dynamic type of the error, since typeid on a reference to a polymorphic class looks at
// the object itself. The demangled buffer comes from malloc, hence std::free, which also accepts
// the null left by a failed demangling; the mangled name is used then.
QString typeNameOf(const std::exception& error)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    std::free(demangled);
    return name;
}

} // namespace

QtTrayBackend::~QtTrayBackend() = default;

// Only the first call's onClick is connected; later calls return early and ignore theirs. The
// handler answers Trigger, a plain click, and leaves other activation reasons alone.
bool QtTrayBackend::ensureIcon(std::function<void()> onClick)
{
    if (m_icon)
        return true;
    m_icon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [onClick](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && onClick)
                             onClick();
                     });
    // Shown once it has its picture (setIcon): an icon shown without one
    // makes Qt warn.
    return true;
}

void QtTrayBackend::setIcon(const QIcon& icon)
{
    if (!m_icon)
        return;
    m_icon->setIcon(icon);
    m_icon->show();
}

void QtTrayBackend::setToolTip(const QString& text)
{
    if (m_icon)
        m_icon->setToolTip(text);
}

// QSystemTrayIcon does not take ownership of its context menu, so the caller has to keep it alive
// while it is set and delete it afterwards.
void QtTrayBackend::setMenu(QMenu* menu)
{
    if (m_icon)
        m_icon->setContextMenu(menu);
}

Tray::Tray(std::unique_ptr<TrayBackend> backend, Services services, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_services(std::move(services))
{ }

Tray::~Tray()
{
    // The icon goes before the menu it points at. m_menu is a QPointer, so the delete is harmless
    // if no menu was built or it is already gone.
    m_backend.reset();
    delete m_menu;
}

// The lambdas and the result hold references, so the core and the controller must outlive the Tray
// that receives these services.
Tray::Services Tray::coreServices(MihomoCore& core, TrayController& controller)
{
    return { .controller = controller,
             .getRules = [&core]() { return core.getRules(); },
             .getDelay = [&core](QString url, QString name,
                                 int timeoutMs) { return core.getDelay(std::move(url), std::move(name), timeoutMs); } };
}

// Covers just what decides which items exist and their language: a running connection with locale
// "en" gives "true|en", a stopped one without a locale "false|null". Anything else that changes
// must be handled by the refresh functions.
QString Tray::structureKeyOf(const TrayState& state)
{
    return (state.isStart ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|')
        + state.locale.value_or(QStringLiteral("null"));
}

QString Tray::menuText(const QString& text)
{
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Follows selections from group to group until a name is no longer a group, which is then the
// node. If GLOBAL selects "Proxy" and the group "Proxy" selects "HK 01", the result is "HK 01".
// Rule mode starts at the MATCH target and falls back to GLOBAL when that is unset or names no
// group.
std::optional<QString> Tray::trayNodeName(const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap,
                                          Mode mode, const std::optional<QString>& matchTarget)
{
    if (mode == Mode::direct)
        return std::nullopt;
    // The pointers refer into groups and are valid only during this call. When two groups share a
    // name, the later one wins.
    QHash<QString, const Group*> byName;
    for (const Group& group : groups)
        byName.insert(group.name, &group);
    const QString start = mode == Mode::global ? QStringLiteral("GLOBAL") : matchTarget.value_or(QString());
    const Group* group = byName.value(start);
    if (!group)
        group = byName.value(QStringLiteral("GLOBAL"));
    if (!group)
        return std::nullopt;
    // The limit ends selections that form a circle: A selecting B and B selecting A gives no name
    // after 16 hops instead of looping forever.
    for (int hop = 0; hop < 16; ++hop) {
        const QString selected = group->getCurrentSelectedName(selectedMap.value(group->name, QString()));
        // A Smart group without a selection is shown by its own name; other group types give none.
        if (selected.isEmpty())
            return group->type == GroupType::Smart ? std::optional(group->name) : std::nullopt;
        const Group* next = byName.value(selected);
        if (!next)
            return selected;
        group = next;
    }
    return std::nullopt;
}

void Tray::update(const TrayState& state)
{
    try {
        doUpdate(state);
    } catch (const std::exception& error) {
        commonPrint().log(QStringLiteral("[tray] 更新失败: ") + QString::fromUtf8(error.what()));
        // The flag is set before reporting and never cleared, so a failure that recurs with every
        // state is logged each time but reported once.
        if (!m_issueReported) {
            m_issueReported = true;
            const QString type = QStringLiteral("tray_update_failed");
            if (m_services.reportIssue)
                m_services.reportIssue(type, typeNameOf(error));
            else
                CrashReporter::instance().reportIssue(type, typeNameOf(error));
        }
    }
}

void Tray::doUpdate(const TrayState& state)
{
    // Must come first, because the Qt backend ignores an icon, tooltip or menu while it has no
    // icon object.
    const bool created = m_backend->ensureIcon([this] {
        m_services.controller.showWindow();
        m_services.controller.offerHelperUpgradeIfNeeded();
    });
    if (!created)
        throw std::runtime_error("TrayIcon.create 返回 null");
    // Stored before any menu is built, since item reads m_last for its initial check marks.
    m_last = state;
    setIconOnce();
    if (!m_toolTipSet) {
        m_backend->setToolTip(QStringLiteral("Kestivo"));
        m_toolTipSet = true;
    }
    const QString key = structureKeyOf(state);
    if (m_menu && m_structureKey == key) {
        refreshChecks(state);
        refreshStatus(state);
        ensureMatchTarget(state);
        return;
    }
    rebuild(state);
    // Recorded only after rebuild returns, so if building a menu for a new key throws, the next
    // update tries again.
    m_structureKey = key;
    ensureMatchTarget(state);
}

void Tray::setIconOnce()
{
    if (m_iconSet)
        return;
    const QIcon icon(kIconPath);
    // A QIcon made from a path can be non-null although its file cannot be drawn, so a pixmap is
    // rendered as well. m_iconSet stays false on failure and the next update retries.
    if (icon.isNull() || icon.pixmap(32, 32).isNull())
        throw std::runtime_error("托盘图标加载失败");
    m_backend->setIcon(icon);
    m_iconSet = true;
}

QAction* Tray::label(QMenu* menu, const QString& text)
{
    QAction* action = menu->addAction(menuText(text));
    action->setEnabled(false);
    m_items.append(Item { action, {} });
    return action;
}

// Adds a clickable item. With a predicate it becomes checkable and is listed in m_items for
// refreshChecks; without one it carries no mark.
QAction* Tray::item(QMenu* menu, const QString& text, std::function<void()> run,
                    std::function<bool(const TrayState&)> predicate)
{
    QAction* action = menu->addAction(menuText(text));
    if (!action)
        throw std::runtime_error("菜单项创建失败");
    if (predicate) {
        action->setCheckable(true);
        action->setChecked(m_last && predicate(*m_last));
    }
    QPointer<Tray> self(this);
    // Qt toggles a checkable action before emitting triggered, so the handler first puts the mark
    // back to what m_last says. The operation itself waits for the next event loop turn, outside
    // the menu's own signal handling, and is dropped if the Tray has been destroyed by then.
    connect(action, &QAction::triggered, this, [self, action, run, predicate] {
        if (!self)
            return;
        // The mark follows the application's state, never the click.
        if (predicate && self->m_last)
            action->setChecked(predicate(*self->m_last));
        QTimer::singleShot(0, self, [run] {
            render().active();
            run();
        });
    });
    m_items.append(Item { action, predicate });
    return action;
}

void Tray::rebuild(const TrayState& state)
{
    QPointer<QMenu> old = m_menu;
    m_items.clear();
    m_statusItem = nullptr;
    m_speedItem = nullptr;
    m_testItem = nullptr;

    auto* menu = new QMenu();
    ++m_rebuilds;
    // A stopped connection or another language makes the test label stale. Raising the generation
    // also discards a test still under way: one started at 3 finds 4 when it returns and leaves
    // the label alone.
    if (!state.isStart || state.locale != m_menuLocale) {
        ++m_testGeneration;
        m_testLabel.reset();
    }
    m_menuLocale = state.locale;
    TrayController* controller = &m_services.controller;
    // Wraps a controller method as a callback. It captures the controller pointer rather than the
    // Tray.
    const auto call = [controller](auto member) { return [controller, member] { (controller->*member)(); }; };

    m_statusItem = label(menu, statusText(state));
    if (state.isStart) {
        m_speedItem = label(menu, speedText(m_lastTraffic));
        m_testItem = item(menu, m_testLabel.value_or(l10n("trayConnectivityTest")), [this] { runConnectivityTest(); });
    } else {
        // Forgets the last sample so that the next connection starts at zero speed instead of the
        // old figures.
        m_lastTraffic.reset();
    }
    menu->addSeparator();
    item(menu, l10n("show"), [controller] {
        controller->showWindow();
        controller->offerHelperUpgradeIfNeeded();
    });
    // The constant false predicate makes this item checkable yet never checked, so a click leaves
    // no mark on it.
    item(menu, state.isStart ? l10n("stop") : l10n("start"), call(&TrayController::updateStart),
         [](const TrayState&) { return false; });
    menu->addSeparator();
    for (const Mode mode : { Mode::rule, Mode::global, Mode::direct }) {
        item(
            menu, appLocalizations().text(modeKey(mode)), [controller, mode] { controller->changeMode(mode); },
            [mode](const TrayState& s) { return s.mode == mode; });
    }
    menu->addSeparator();
    if (state.isStart) {
        item(menu, l10n("tun"), call(&TrayController::updateTun), [](const TrayState& s) { return s.tunEnable; });
        item(menu, l10n("systemProxy"), call(&TrayController::updateSystemProxy),
             [](const TrayState& s) { return s.systemProxy; });
        menu->addSeparator();
    }
    item(menu, l10n("autoLaunch"), call(&TrayController::updateAutoLaunch),
         [](const TrayState& s) { return s.autoLaunch; });
    item(menu, l10n("copyEnvVar"), [this] { copyEnv(); });
    menu->addSeparator();
    item(menu, l10n("exit"), call(&TrayController::handleExit));

    // The backend must receive the new menu before the old one is scheduled for deletion below, or
    // it would point at a deleted menu.
    m_backend->setMenu(menu);
    m_menu = menu;
    // The old menu goes one turn of the event loop later, after the system
    // has let go of it.
    if (old)
        QTimer::singleShot(0, old.data(), &QObject::deleteLater);
}

QString Tray::statusText(const TrayState& state) const
{
    if (!state.isStart)
        return l10n("disconnected");
    if (state.mode == Mode::direct)
        return l10n("trayConnectedTo", { l10n("direct") });
    const auto name = trayNodeName(state.groups, state.selectedMap, state.mode, m_matchTarget);
    return name ? l10n("trayConnectedTo", { *name }) : l10n("connected");
}

QString Tray::speedText(const std::optional<Traffic>& sample)
{
    const TrafficValue down = sample ? sample->down() : TrafficValue(0);
    const TrafficValue up = sample ? sample->up() : TrafficValue(0);
    return QStringLiteral("↓ ") + down.shortShow() + QStringLiteral("/s    ↑ ") + up.shortShow() + QStringLiteral("/s");
}

// Compares escaped text with escaped text, because the action holds the doubled "&". Unchanged
// labels are not set again, which spares the menu needless change signals.
void Tray::setLabel(QAction* action, const QString& text)
{
    const QString shown = menuText(text);
    if (action && action->text() != shown)
        action->setText(shown);
}

void Tray::refreshStatus(const TrayState& state)
{
    setLabel(m_statusItem, statusText(state));
}

void Tray::refreshChecks(const TrayState& state)
{
    for (const Item& entry : std::as_const(m_items)) {
        if (entry.predicate && entry.action)
            entry.action->setChecked(entry.predicate(state));
    }
}

// The sample is kept even without a speed item, for a menu built later while connected.
void Tray::updateTraffic(const std::optional<Traffic>& sample)
{
    m_lastTraffic = sample;
    if (m_speedItem)
        setLabel(m_speedItem, speedText(sample));
}

// Looks up the MATCH target once per set of groups while connected in rule mode, and clears the
// cached answer when stopped. Other modes leave the cache as it is.
void Tray::ensureMatchTarget(const TrayState& state)
{
    if (!state.isStart) {
        if (m_matchTarget || m_matchGroupsKey)
            ++m_matchGeneration;
        m_matchTarget.reset();
        m_matchMode.reset();
        m_matchGroupsKey.reset();
        return;
    }
    if (state.mode != Mode::rule)
        return;
    QStringList names;
    for (const Group& group : state.groups)
        names.append(group.name);
    // A null character separates the names, so groups "a" and "b" cannot yield the same key as one
    // group named "a,b". Order counts too.
    const QString key = names.join(QChar(0));
    if (m_matchMode == Mode::rule && m_matchGroupsKey == key)
        return;
    // One lookup runs at a time. If the groups change meanwhile, the key stored at its end differs
    // from the new one, and a following update starts another.
    if (m_matchResolving)
        return;
    // Set before the task starts: a QCoro task runs at once up to its first suspension and may
    // even finish here, clearing the flag itself.
    m_matchResolving = true;
    detachTask(resolveMatchTarget(m_matchGeneration, key));
}

// Takes its arguments by value, as it can outlive the caller's variables. The Tray may be
// destroyed during the wait, so self is checked before members are touched again. A failed lookup
// stores nothing, which lets a later update retry.
QCoro::Task<> Tray::resolveMatchTarget(int generation, QString groupsKey)
{
    QPointer<Tray> self(this);
    try {
        QList<ClashRule> rules;
        rules = co_await m_services.getRules();
        if (!self)
            co_return;
        std::optional<QString> target;
        // Searches from the end, so the last MATCH rule with a non-empty proxy wins. Finding none
        // is also cached, as an empty target under this key.
        for (auto it = rules.crbegin(); it != rules.crend(); ++it) {
            if (it->type.toUpper() == QLatin1String("MATCH") && !it->proxy.isEmpty()) {
                target = it->proxy;
                break;
            }
        }
        if (generation == m_matchGeneration) {
            m_matchTarget = target;
            m_matchMode = Mode::rule;
            m_matchGroupsKey = groupsKey;
            // The node name in the status line can depend on the target just found.
            if (m_last)
                refreshStatus(*m_last);
        }
    } catch (...) {
        logIgnoredFailure(u"tray");
    }
    if (self)
        m_matchResolving = false;
}

void Tray::runConnectivityTest()
{
    if (m_testRunning || !m_last || !m_testItem || !m_last->isStart)
        return;
    const TrayState& state = *m_last;
    const std::optional<QString> target = state.mode == Mode::direct
        ? std::optional(QStringLiteral("DIRECT"))
        : trayNodeName(state.groups, state.selectedMap, state.mode, m_matchTarget);
    if (!target)
        return;
    // The type selects the timeout. If several groups list the node, the last entry counts; a node
    // listed nowhere gets 5000 ms.
    std::optional<QString> type;
    for (const Group& group : state.groups) {
        for (const Proxy& proxy : group.all) {
            if (proxy.name == *target)
                type = proxy.type;
        }
    }
    m_testRunning = true;
    m_testLabel = l10n("trayConnectivityTesting");
    setLabel(m_testItem, *m_testLabel);
    detachTask(connectivityTest(m_testGeneration, *target, type));
}

QCoro::Task<> Tray::connectivityTest(int generation, QString target, std::optional<QString> type)
{
    QPointer<Tray> self(this);
    // The timeout text is the default: an exception, a missing value, or one of 0 or below keeps
    // it, while a delay of 120 replaces it with the result text for 120.
    QString result = l10n("trayConnectivityTimeout");
    try {
        const QString url = m_services.controller.getRealTestUrl();
        const int timeoutMs = type ? delayTimeoutForType(*type) : 5000;
        const Delay delay = co_await m_services.getDelay(url, target, timeoutMs);
        if (!self)
            co_return;
        m_services.controller.setDelay(delay);
        if (delay.value.value_or(-1) > 0)
            result = l10n("trayConnectivityResult", { *delay.value });
    } catch (...) {
        logIgnoredFailure(u"tray");
    }
    if (!self)
        co_return;
    // Cleared before the generation check; otherwise a discarded test would leave the flag set and
    // block all later ones.
    m_testRunning = false;
    if (generation != m_testGeneration)
        co_return;
    m_testLabel = result;
    if (m_testItem && m_last && m_last->isStart)
        setLabel(m_testItem, result);
}

void Tray::copyEnv()
{
    if (!m_last)
        return;
    // A line every POSIX shell takes (export all_proxy=…).
    const QString text = QStringLiteral("export all_proxy=http://127.0.0.1:") + QString::number(m_last->port);
    if (m_services.copyText)
        m_services.copyText(text);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace kestivo
