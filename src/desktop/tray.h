#pragma once

// The notification-area icon and its menu. The menu mirrors the tray state:
// connection and node, live speed, a one-click connectivity test, show,
// start/stop, the routing modes, TUN, system proxy, start at login, copying
// a proxy environment line, and exit. Every action goes through the shell;
// the tray changes nothing itself. A new menu is built only when the
// connection or the language changes; everything else updates in place.
// Answers that arrive after the state moved on are dropped.

#include "common/required.h"
#include "core/facade/mihomo_core.h"
#include "models/core_records.h"
#include "models/traffic.h"
#include "models/view_states.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

/// The shell's operations the tray calls.
class TrayController {
public:
    virtual ~TrayController() = default;
    virtual void showWindow() = 0;
    virtual void offerHelperUpgradeIfNeeded() = 0;
    virtual void updateStart() = 0;
    virtual void changeMode(Mode mode) = 0;
    virtual void updateTun() = 0;
    virtual void updateSystemProxy() = 0;
    virtual void updateAutoLaunch() = 0;
    virtual void handleExit() = 0;
    /// The delay-test URL for no particular group.
    virtual QString getRealTestUrl() = 0;
    virtual void setDelay(const Delay& delay) = 0;
};

/// The native icon and menu.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    /// Creates the icon on the first call; false when it cannot be made.
    virtual bool ensureIcon(std::function<void()> onClick) = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setMenu(QMenu* menu) = 0;
};

/// QSystemTrayIcon with its context menu on right click.
class QtTrayBackend : public TrayBackend {
public:
    ~QtTrayBackend() override;
    bool ensureIcon(std::function<void()> onClick) override;
    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setMenu(QMenu* menu) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

class Tray : public QObject {
    Q_OBJECT

public:
    struct Services {
        TrayController& controller;
        /// The core's rules; empty when it does not run.
        Required<QCoro::Task<QList<ClashRule>>()> getRules;
        /// A delay test; value -1 when it failed.
        Required<QCoro::Task<Delay>(QString url, QString name, int timeoutMs)> getDelay;
        // optional: the process-wide crash reporter when empty (tests record the issue)
        std::function<void(const QString& type, const QString& detail)> reportIssue = {};
        /// Puts text on the clipboard.
        // optional: the system clipboard when empty (tests record the text)
        std::function<void(const QString&)> copyText = {};
    };

    static inline const QString kIconPath = QStringLiteral(":/desktop/assets/icon.svg");

    Tray(std::unique_ptr<TrayBackend> backend, Services services, QObject* parent = nullptr);
    ~Tray() override;

    /// Services that call the running core.
    static Services coreServices(MihomoCore& core, TrayController& controller);

    /// Never throws: a failure is logged (and reported once) and the previous
    /// icon and menu stay.
    void update(const TrayState& state);
    /// The newest traffic sample; none when the connection stopped.
    void updateTraffic(const std::optional<Traffic>& sample = std::nullopt);

    static QString structureKeyOf(const TrayState& state);
    static std::optional<QString> trayNodeName(const QList<Group>& groups,
                                               const OrderedMap<QString, QString>& selectedMap, Mode mode,
                                               const std::optional<QString>& matchTarget);
    /// "&" doubled, so that the menu shows it instead of a mnemonic.
    static QString menuText(const QString& text);

    QMenu* menu() const { return m_menu; }
    /// How many menus have been built.
    int rebuildCount() const { return m_rebuilds; }

private:
    struct Item {
        QPointer<QAction> action;
        std::function<bool(const TrayState&)> predicate;
    };

    void doUpdate(const TrayState& state);
    void setIconOnce();
    void rebuild(const TrayState& state);
    QAction* label(QMenu* menu, const QString& text);
    QAction* item(QMenu* menu, const QString& text, std::function<void()> action,
                  std::function<bool(const TrayState&)> predicate = {});
    QString statusText(const TrayState& state) const;
    static QString speedText(const std::optional<Traffic>& sample);
    void refreshStatus(const TrayState& state);
    void refreshChecks(const TrayState& state);
    void ensureMatchTarget(const TrayState& state);
    QCoro::Task<> resolveMatchTarget(int generation, QString groupsKey);
    void runConnectivityTest();
    QCoro::Task<> connectivityTest(int generation, QString target, std::optional<QString> type);
    void copyEnv();
    void setLabel(QAction* action, const QString& text);

    std::unique_ptr<TrayBackend> m_backend;
    Services m_services;
    bool m_iconSet = false;
    bool m_toolTipSet = false;
    QPointer<QMenu> m_menu;
    QList<Item> m_items;
    std::optional<QString> m_structureKey;
    std::optional<TrayState> m_last;
    bool m_issueReported = false;
    QPointer<QAction> m_statusItem;
    QPointer<QAction> m_speedItem;
    QPointer<QAction> m_testItem;
    std::optional<Traffic> m_lastTraffic;
    std::optional<QString> m_testLabel;
    bool m_testRunning = false;
    int m_testGeneration = 0;
    std::optional<QString> m_menuLocale;
    std::optional<QString> m_matchTarget;
    std::optional<Mode> m_matchMode;
    std::optional<QString> m_matchGroupsKey;
    bool m_matchResolving = false;
    int m_matchGeneration = 0;
    int m_rebuilds = 0;
};

} // namespace kestivo
