#pragma once

// The invitation page ("/mine/invite"): balances, statistics, the invite
// codes with their links and the commission records, from the one
// invitation state. It owns no data: it shows what the notifier publishes,
// asks it to refresh when the page opens and on demand, and opens the
// transfer, withdrawal and link dialogs.

#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "common/required.h"
#include "state/app_controller_port.h"
#include "usercentre/invite_notifier.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class LoadFailedModel;

struct InvitePageDeps {
    std::shared_ptr<usercentre::InviteNotifier> invite;
    /// The panel's site address; never fails, empty when unknown.
    Required<QCoro::Task<QString>()> siteUrl;
    /// The configured invite domain and panel address; none when not set
    /// or not loaded.
    Required<std::optional<QString>()> inviteDomain;
    Required<std::optional<QString>()> panelUrl;
    Required<void(QString text)> copy;
    Required<void(QString text, ToastKind kind)> toast;
    Required<void(QString link)> showLink;
    Required<void()> openTransfer;
    Required<void()> openWithdraw;
    /// For the load-failure view.
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
    Required<bool()> hasCustomerService;
    Required<void()> openSupport;
};

/// The commission records shown, one row each; a loaded page adds rows.
class InviteCommissionList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation page")

public:
    enum Role { AmountRole = Qt::UserRole + 1, TradeNoRole, StatusLabelRole, StatusColorRole, DateRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Inserts the rows a page added behind the ones shown, else resets.
    void show(const QList<account::DomainCommission>& records);
    /// The texts of the current language.
    void retranslate();

private:
    QList<account::DomainCommission> m_records;
};

/// The status text of a commission record: pending, issuing, valid,
/// invalid, else unknown.
QString commissionStatusLabel(int status);
/// Its colour as "#rrggbb" of the standard material palette.
QString commissionStatusColor(int status);

class InvitePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// "loading", "content" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY changed FINAL)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)
    Q_PROPERTY(QObject* failure READ failure NOTIFY changed FINAL)
    Q_PROPERTY(QString walletBalance READ walletBalance NOTIFY changed FINAL)
    Q_PROPERTY(QString commissionBalance READ commissionBalance NOTIFY changed FINAL)
    Q_PROPERTY(QString invitees READ invitees NOTIFY changed FINAL)
    Q_PROPERTY(QString rate READ rate NOTIFY changed FINAL)
    Q_PROPERTY(QString totalCommission READ totalCommission NOTIFY changed FINAL)
    Q_PROPERTY(QString pendingCommission READ pendingCommission NOTIFY changed FINAL)
    Q_PROPERTY(bool pendingHighlighted READ pendingHighlighted NOTIFY changed FINAL)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed FINAL)
    /// Codes: "loading", "empty" or "list"; each code: code, created, link.
    Q_PROPERTY(QString codesPhase READ codesPhase NOTIFY changed FINAL)
    Q_PROPERTY(int codeCount READ codeCount NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList codes READ codes NOTIFY changed FINAL)
    Q_PROPERTY(bool generating READ generating NOTIFY changed FINAL)
    Q_PROPERTY(bool linksEnabled READ linksEnabled NOTIFY changed FINAL)
    /// More codes are kept than shown: "Load More" shows the next ones.
    Q_PROPERTY(bool moreCodes READ moreCodes NOTIFY changed FINAL)
    /// Records: "loading", "empty" or "list"; footer: "none", "spinner" or "button".
    Q_PROPERTY(QString historyPhase READ historyPhase NOTIFY changed FINAL)
    Q_PROPERTY(QString historyFooter READ historyFooter NOTIFY changed FINAL)
    Q_PROPERTY(QObject* history READ history CONSTANT FINAL)

public:
    /// Codes and records are shown this many more at a time: rows are laid
    /// out as they are shown, and a panel may send thousands.
    static constexpr int kShownStep = 50;

    explicit InvitePageModel(InvitePageDeps deps, QObject* parent = nullptr);
    ~InvitePageModel() override;

    QString phase() const;
    bool refreshing() const { return m_refreshes > 0; }
    QObject* failure() const;
    QString walletBalance() const { return state().formattedWalletBalance(); }
    QString commissionBalance() const { return state().formattedAvailableCommission(); }
    QString invitees() const;
    QString rate() const;
    QString totalCommission() const { return state().formattedCommission(); }
    QString pendingCommission() const { return state().formattedPendingCommission(); }
    bool pendingHighlighted() const;
    int tab() const { return m_tab; }
    void setTab(int tab);
    QString codesPhase() const;
    int codeCount() const;
    QVariantList codes() const;
    bool generating() const { return state().isGenerating; }
    bool linksEnabled() const;
    bool moreCodes() const { return codeCount() > m_codesShown; }
    QString historyPhase() const;
    QString historyFooter() const;
    QObject* history() const { return m_history; }

    /// The refresh button, a pull and the failure view's retry.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void createCode();
    Q_INVOKABLE void copyLink(int index);
    Q_INVOKABLE void showLink(int index);
    Q_INVOKABLE void openTransfer();
    Q_INVOKABLE void openWithdraw();
    /// Shows the records loaded and not shown yet, else reads the next page.
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void showMoreCodes();

    /// The refresh; the toast when data was shown and the user asked.
    QCoro::Task<> doRefresh(bool userInitiated);
    QCoro::Task<> doCreateCode();
    QCoro::Task<> lookUpSiteUrl();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> refreshSteps(QPointer<InvitePageModel> self, bool userInitiated);
    static QCoro::Task<> createSteps(QPointer<InvitePageModel> self);
    static QCoro::Task<> siteUrlSteps(QPointer<InvitePageModel> self);
    const usercentre::InviteState& state() const { return m_deps.invite->state(); }
    QString linkOf(const QString& code) const;
    void stateChanged();
    void showHistory();

    InvitePageDeps m_deps;
    reactive::Subscription m_watch;
    InviteCommissionList* m_history;
    mutable QPointer<LoadFailedModel> m_failure;
    int m_refreshes = 0;
    int m_tab = 0;
    int m_codesShown = kShownStep;
    int m_recordsShown = kShownStep;
    QString m_siteUrl;
    bool m_siteUrlLoading = true;
};

} // namespace kestivo
