#pragma once

// The signed-in devices page: the account's panel sessions with this device
// first and marked, the online count where the panel tells it, sign-ins
// older than 30 days folded under one row, signing out one session after a
// question, and signing out all other devices in batches of five, with an
// optional subscription reset. Every step after a wait checks that the page
// is still there.

#include "boardsdk/user_api.h"
#include "common/async/scheduler.h"
#include "common/net_diagnosis.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestivo {

class LoadFailedModel;

/// What the sign-out-all question answered.
struct KickOthersAnswer {
    bool confirmed = false;
    bool resetSubscription = false;
};

struct LoginDevicesDeps {
    /// Waits for the panel client; fails when it does not get ready in time.
    Required<QCoro::Task<>()> ensureReady;
    Required<QCoro::Task<QList<boardsdk::ActiveSession>>()> sessions;
    /// None when the panel does not tell; never fails.
    Required<QCoro::Task<std::optional<boardsdk::OnlineDevices>>()> onlineDevices;
    Required<QCoro::Task<bool>(QString sessionId)> removeSession;
    Required<QCoro::Task<bool>()> resetSecurity;
    /// The silent re-read of user and subscription, re-importing the profile.
    Required<QCoro::Task<>()> refreshSubscription;
    Required<QCoro::Task<QString>()> installId;
    /// None while the configuration is not loaded.
    Required<std::optional<QString>()> panelType;
    /// Sign out one device? True confirmed.
    Required<QCoro::Task<std::optional<bool>>(QString body)> confirmKick;
    Required<QCoro::Task<KickOthersAnswer>()> confirmKickOthers;
    Required<void(QString text, ToastKind kind)> toast;
    /// The failure view's network check and support.
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
    Required<bool()> hasCustomerService;
    Required<void()> openSupport;
    // optional: the system clock when empty (tests fix the hour)
    std::function<QDateTime()> now = {};
    // optional: the failure view runs on the system's clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

class LoginDevicesPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(int serial READ serial NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY changed FINAL)
    /// The first load failed: the failure view, null otherwise.
    Q_PROPERTY(QObject* failure READ failure NOTIFY changed FINAL)
    Q_PROPERTY(bool unknownCurrentNote READ unknownCurrentNote NOTIFY changed FINAL)
    Q_PROPERTY(bool kickDelayNote READ kickDelayNote NOTIFY changed FINAL)
    Q_PROPERTY(bool kickOthersVisible READ kickOthersVisible NOTIFY changed FINAL)
    Q_PROPERTY(bool kickOthersEnabled READ kickOthersEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool kickingOthers READ kickingOthers NOTIFY changed FINAL)
    Q_PROPERTY(bool hasOnline READ hasOnline NOTIFY changed FINAL)
    Q_PROPERTY(bool onlineAtLimit READ onlineAtLimit NOTIFY changed FINAL)
    Q_PROPERTY(int staleCount READ staleCount NOTIFY changed FINAL)
    Q_PROPERTY(bool staleExpanded READ staleExpanded NOTIFY changed FINAL)

public:
    /// The most sessions listed: an account has a handful; a panel that
    /// sends thousands would hold the window while each tile is laid out.
    static constexpr int kMaxListedSessions = 300;

    explicit LoginDevicesPageModel(LoginDevicesDeps deps, QObject* parent = nullptr);
    ~LoginDevicesPageModel() override;

    int serial() const { return m_serial; }
    bool loading() const { return m_loading; }
    bool hasList() const { return m_sessions.has_value(); }
    bool empty() const { return !m_loading && list().isEmpty() && !m_failure; }
    QObject* failure() const;
    bool unknownCurrentNote() const;
    bool kickDelayNote() const;
    bool kickOthersVisible() const;
    bool kickOthersEnabled() const;
    bool kickingOthers() const { return m_kickingOthers; }
    bool hasOnline() const { return m_online.has_value(); }
    bool onlineAtLimit() const;
    int staleCount() const;
    bool staleExpanded() const { return m_staleExpanded; }

    /// The online count as the card writes it.
    Q_INVOKABLE QString onlineCountText(int revision = 0, int serial = 0) const;
    /// "Sign-ins older than 30 days (N)".
    Q_INVOKABLE QString staleRowText(int revision = 0, int serial = 0) const;
    /// The tiles of the fresh (or the stale) sessions: id, title, online,
    /// subtitle (lines joined by line breaks), lineCount, current, trailing
    /// ("current", "busy", "oldSameDevice" or "kick").
    Q_INVOKABLE QVariantList tiles(bool stale, int revision = 0, int serial = 0) const;

    /// Pulling the list down: a reload unless all others are being signed out.
    Q_INVOKABLE void pullRefresh();
    Q_INVOKABLE void toggleStale();
    Q_INVOKABLE void kick(const QString& sessionId);
    Q_INVOKABLE void kickOthers();

    /// Never fails.
    QCoro::Task<> load(bool userInitiated = true);
    /// Fails only with an error before the batches start.
    QCoro::Task<> kickSession(QString sessionId);
    QCoro::Task<> runKickOthers();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> loadSteps(QPointer<LoginDevicesPageModel> self, bool userInitiated);
    static QCoro::Task<> kickSteps(QPointer<LoginDevicesPageModel> self, boardsdk::ActiveSession session);
    static QCoro::Task<> kickOthersSteps(QPointer<LoginDevicesPageModel> self);
    static QCoro::Task<> kickOthersCaught(QPointer<LoginDevicesPageModel> self);

    QList<boardsdk::ActiveSession> list() const { return m_sessions.value_or(QList<boardsdk::ActiveSession>()); }
    QDateTime now() const;
    bool v2boardFamily() const;
    QString title(const boardsdk::ActiveSession& session) const;
    QStringList subtitleLines(const boardsdk::ActiveSession& session) const;
    QVariantMap tile(const boardsdk::ActiveSession& session, const QDateTime& now) const;
    void touch();
    void showFailureView();

    LoginDevicesDeps m_deps;
    std::optional<QList<boardsdk::ActiveSession>> m_sessions;
    QString m_ownInstallId;
    std::optional<boardsdk::OnlineDevices> m_online;
    bool m_kickingOthers = false;
    bool m_staleExpanded = false;
    bool m_loading = true;
    bool m_loadFailed = false;
    QSet<QString> m_kicking;
    LoadFailedModel* m_failure = nullptr;
    int m_serial = 0;
};

} // namespace kestivo
