#pragma once

// The signed-in user's home tab. The skin lays out the body from the home
// slots; the page owns what must run wherever the home is shown: lending the
// subscription guard a view of the account while the page lives, the first
// load of account data, notices and latency tests, a silent plan refresh
// when the application returns to the foreground (at most every 5 minutes),
// the notice bell, and the dialog that ends a session whose token the
// panel refused.

#include "account/session/user_auth_state.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "enum/enums.h"
#include "ui/home_slots.h"
#include "views/home/board_connect_button.h"
#include "views/home/first_connect_hint_model.h"
#include "views/home/node_selector_model.h"
#include "views/home/notice_banner_model.h"
#include "views/home/outbound_mode_model.h"
#include "views/home/recommend_apps_model.h"
#include "views/home/subscription_usage_model.h"
#include "views/proxies/node_line_picker_model.h"
#include "views/tools/tun_switch_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo {

namespace subscription {
class SubscriptionGuardService;
class GuardStateHandle;
} // namespace subscription

class AutoLatencyService;
class DetectionState;
class HolderContainer;
class Preferences;

struct AccountHomeServices {
    /// The signed-in session as published.
    std::shared_ptr<reactive::Value<account::UserAuthState>> session;
    /// The guard the page lends its view of the account to.
    subscription::SubscriptionGuardService& guard;
    // optional: no latency tests from this page when null (tests build the home without the window's)
    AutoLatencyService* latency = nullptr;
    // optional: no exit-country line when null (tests build the home without the detection)
    DetectionState* detection = nullptr;
    /// The selected node line the status line names; null: none.
    NodeLineNode nodeLine = {};
    /// Makes the route picker of the top bar's pill.
    // optional: no pill when empty (given only beside a node line)
    std::function<NodeLinePickerModel*(QObject* parent)> nodeLines = {};
    /// The controller's connect (true) or disconnect (false).
    Required<QCoro::Task<>(bool isStart)> updateStatus;
    Required<void(Mode)> changeMode;
    /// The session's silent account refresh.
    Required<QCoro::Task<>(bool reimportProfile)> refreshSubscriptionInfo;
    Required<void()> clearTokenExpiredError;
    /// The full sign-out after a refused token.
    Required<QCoro::Task<>()> handleTokenExpired;
    /// A modal dialog without a way to dismiss it; completes when its one
    /// action is pressed.
    Required<QCoro::Task<>(QString title, QString text, QString action)> showTokenExpiredDialog;
    Required<void(QString location)> go;
    /// Pushes a page above the home (the node list, the plans).
    Required<void(QString location, QVariant extra)> push;
    Required<bool()> hasCustomerService;
    Required<void()> openSupport;
    /// The TUN pop-up's switch: forgets an earlier refusal of the helper
    /// service's authorisation when TUN is switched on.
    Required<void()> resetTunAdminDenied;
    /// The notice store's fetch (force: ignore the reuse window).
    Required<void(bool force)> fetchNotices;
    /// The bell's action: load if needed, then the dialog or a toast.
    Required<QCoro::Task<>()> noticeBell;
    /// Some notice is to be shown in the banner (a filled bell).
    std::shared_ptr<reactive::Value<bool>> hasBannerNotices = {};
    /// Makes the notice strip at the top of the body; null: none.
    Required<NoticeBannerModel*(QObject* parent)> noticeBanner;
    /// The node card's subscription imports as published; null: none known.
    /// Its node list is the pushed proxies page.
    std::shared_ptr<reactive::Value<ImportState>> importState = {};
    /// The last import failed: run it again.
    // optional: the node card offers no retry when empty (given only beside the subscription imports)
    std::function<void()> retryNodeImport = {};
    /// The usage card's renew and retry (its session is the page's).
    UsageCardServices usage;
    /// The recommended apps of a narrow window; none: no row.
    std::optional<RecommendAppsDeps> recommendApps = {};
    /// The skin's home body.
    QUrl homeBody = {};
    /// Where the first-connect hint keeps its mark.
    // optional: no first-connect hint when null (tests build the home without preferences)
    Preferences* preferences = nullptr;
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

class AccountHomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router for the home tab")
    Q_PROPERTY(kestivo::HomeSlots* homeSlots READ homeSlots CONSTANT FINAL)
    Q_PROPERTY(QUrl homeBody READ homeBody CONSTANT FINAL)
    Q_PROPERTY(kestivo::NoticeBannerModel* noticeBanner READ noticeBanner CONSTANT FINAL)
    Q_PROPERTY(kestivo::OutboundModeModel* outboundMode READ outboundMode CONSTANT FINAL)
    Q_PROPERTY(kestivo::RecommendAppsModel* recommendApps READ recommendApps CONSTANT FINAL)
    Q_PROPERTY(kestivo::SubscriptionUsageModel* usage READ usage CONSTANT FINAL)
    Q_PROPERTY(kestivo::NodeSelectorModel* nodeSelector READ nodeSelector CONSTANT FINAL)
    Q_PROPERTY(kestivo::FirstConnectHintModel* connectHint READ connectHint CONSTANT FINAL)
    /// The round power button of a skin that draws the classic connect block.
    Q_PROPERTY(kestivo::BoardConnectButtonModel* connectButton READ connectButton CONSTANT FINAL)
    /// The switch of the top bar's TUN pop-up.
    Q_PROPERTY(kestivo::TunSwitchModel* tunSwitch READ tunSwitch CONSTANT FINAL)
    /// The route pill's picker; null: no pill.
    Q_PROPERTY(kestivo::NodeLinePickerModel* nodeLines READ nodeLines CONSTANT FINAL)
    Q_PROPERTY(bool bellFilled READ bellFilled NOTIFY changed FINAL)
    Q_PROPERTY(bool supportVisible READ supportVisible NOTIFY changed FINAL)
    Q_PROPERTY(bool narrow READ narrow NOTIFY changed FINAL)
    /// The page is on screen (its tab selected, nothing over it).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged FINAL)

public:
    static constexpr std::chrono::seconds kResumeRefreshSpacing { 300 };

    AccountHomeModel(HolderContainer& holders, AccountHomeServices services, QObject* parent = nullptr);
    ~AccountHomeModel() override;

    HomeSlots* homeSlots() const { return m_slots; }
    QUrl homeBody() const { return m_services.homeBody; }
    NoticeBannerModel* noticeBanner() const { return m_noticeBanner; }
    OutboundModeModel* outboundMode() const { return m_outboundMode; }
    RecommendAppsModel* recommendApps() const { return m_recommendApps; }
    SubscriptionUsageModel* usage() const { return m_usage; }
    NodeSelectorModel* nodeSelector() const { return m_nodeSelector; }
    FirstConnectHintModel* connectHint() const { return m_connectHint; }
    BoardConnectButtonModel* connectButton() const { return m_connectButton; }
    NodeLinePickerModel* nodeLines() const { return m_nodeLines; }
    TunSwitchModel* tunSwitch() const { return m_tunSwitch; }
    bool bellFilled() const;
    bool supportVisible() const;
    bool narrow() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    /// The connect control's model (the skin binds it through the slots).
    LiveConnectBinding* connectBinding() const;
    LiveHomeStatus* status() const;

    /// After the first frame; runs once per page.
    Q_INVOKABLE void firstShowLoad();
    Q_INVOKABLE void openNotices();
    Q_INVOKABLE void openSupport();
    /// The application came back to the foreground.
    void applicationResumed();

Q_SIGNALS:
    void changed();
    void shownChanged();

private:
    void sessionChanged(const account::UserAuthState& before, const account::UserAuthState& now);
    static QCoro::Task<> tokenExpiredDialog(QPointer<AccountHomeModel> self);
    static QCoro::Task<> bell(QPointer<AccountHomeModel> self);
    static QCoro::Task<> quietRefresh(std::function<QCoro::Task<>(bool)> refresh);

    HolderContainer& m_holders;
    AccountHomeServices m_services;
    Scheduler& m_scheduler;
    std::shared_ptr<subscription::GuardStateHandle> m_guardHandle;
    HomeSlots* m_slots = nullptr;
    OutboundModeModel* m_outboundMode = nullptr;
    RecommendAppsModel* m_recommendApps = nullptr;
    SubscriptionUsageModel* m_usage = nullptr;
    NodeSelectorModel* m_nodeSelector = nullptr;
    FirstConnectHintModel* m_connectHint = nullptr;
    BoardConnectButtonModel* m_connectButton = nullptr;
    NoticeBannerModel* m_noticeBanner = nullptr;
    NodeLinePickerModel* m_nodeLines = nullptr;
    TunSwitchModel* m_tunSwitch = nullptr;
    std::shared_ptr<reactive::Value<bool>> m_narrow;
    std::vector<reactive::Subscription> m_watches;

    bool m_initialLoadDone = false;
    bool m_tokenDialogShown = false;
    bool m_bellRunning = false;
    bool m_shown = false;
    std::optional<Scheduler::TimePoint> m_lastResumeRefreshAt;
};

} // namespace kestivo
