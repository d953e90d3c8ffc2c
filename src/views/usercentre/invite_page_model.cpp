/*
 * Turns the invitation notifier's state into what the page shows: phases, figures, codes with
 * links, and a commission list. A watch on the notifier updates the list first and then announces
 * the change, so QML reads rows and properties from the same state. Paging is partly local:
 * m_recordsShown and m_codesShown limit what is visible of the data already loaded. Requests run
 * as static coroutines over guarded pointers, because the page can close while they wait.
 */
#include "views/usercentre/invite_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "views/signin/load_failed_model.h"

#include <QTimer>

#include <cmath>

namespace kestivo {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

QString day(const DateTime& when)
{
    return when.toQDateTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The numbers are the panel's status codes; a new one needs a case here and in
// commissionStatusColor, or it shows as unknown in grey.
QString commissionStatusLabel(int status)
{
    switch (status) {
    case 0:
        return text("commissionPendingConfirm");
    case 1:
        return text("commissionIssuing");
    case 2:
        return text("commissionValid");
    case 3:
        return text("commissionInvalid");
    default:
        return text("unknown");
    }
}

QString commissionStatusColor(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("#ff9800");
    case 1:
        return QStringLiteral("#2196f3");
    case 2:
        return QStringLiteral("#4caf50");
    case 3:
        return QStringLiteral("#f44336");
    default:
        return QStringLiteral("#9e9e9e");
    }
}

int InviteCommissionList::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant InviteCommissionList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const account::DomainCommission& record = m_records.at(index.row());
    switch (role) {
    case AmountRole:
        // Records always show two decimals, never the shortened form.
        return QStringLiteral("¥") + usercentre::fixedDecimals(record.amount, 2);
    case TradeNoRole:
        return record.tradeNo;
    case StatusLabelRole:
        return commissionStatusLabel(record.status);
    case StatusColorRole:
        return commissionStatusColor(record.status);
    case DateRole:
        return day(record.createdAt);
    default:
        return {};
    }
}

QHash<int, QByteArray> InviteCommissionList::roleNames() const
{
    return { { AmountRole, "amount" },
             { TradeNoRole, "tradeNo" },
             { StatusLabelRole, "statusLabel" },
             { StatusColorRole, "statusColor" },
             { DateRole, "date" } };
}

// Chooses the smallest change to announce: none for equal lists, an insert when records were only
// added at the end, a reset otherwise. An insert lets the view keep its existing rows and scroll
// position.
void InviteCommissionList::show(const QList<account::DomainCommission>& records)
{
    if (records == m_records)
        return;
    // The size test must come first, since std::equal reads as many new records as there are old
    // ones.
    const bool grows
        = records.size() > m_records.size() && std::equal(m_records.begin(), m_records.end(), records.begin());
    if (grows) {
        // The last row is inclusive: going from 10 to 25 records announces rows 10 to 24. The call
        // has to precede the assignment, as the model must still hold the old rows at that point.
        beginInsertRows({}, int(m_records.size()), int(records.size()) - 1);
        m_records = records;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_records = records;
    endResetModel();
}

void InviteCommissionList::retranslate()
{
    // The status label is the one role that depends on the language. An empty list is skipped
    // because it has no first or last index to name.
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_records.size()) - 1), { StatusLabelRole });
}

InvitePageModel::InvitePageModel(InvitePageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_history(new InviteCommissionList(this))
{
    Q_ASSERT(m_deps.invite);
    // Fills the list from the state already present, as the watch is there for later changes.
    showHistory();
    m_watch = reactive::watch(m_deps.invite->node(), [this](const auto&, const auto&) { stateChanged(); });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        m_history->retranslate();
        Q_EMIT changed();
    });
    // After the first frame: one refresh each time the page opens.
    QTimer::singleShot(0, this, [this] { detachTask(refreshSteps(QPointer<InvitePageModel>(this), false)); });
    // Starts apart from the refresh; links may stay disabled until this lookup has ended.
    detachTask(siteUrlSteps(QPointer<InvitePageModel>(this)));
}

InvitePageModel::~InvitePageModel() = default;

void InvitePageModel::stateChanged()
{
    showHistory();
    Q_EMIT changed();
}

void InvitePageModel::showHistory()
{
    // mid stops at the end of the history, so a limit beyond the loaded records is harmless.
    m_history->show(state().commissionHistory.mid(0, m_recordsShown));
}

QString InvitePageModel::phase() const
{
    // Data wins over an error: after a failed refresh the old content stays on screen, and the
    // error page appears only when there is nothing to show.
    if (state().inviteData)
        return QStringLiteral("content");
    return state().errorMessage ? QStringLiteral("failed") : QStringLiteral("loading");
}

// Builds the error model on demand and keeps it, since a property getter is read repeatedly and
// QML needs the same object back. A different reason replaces it.
QObject* InvitePageModel::failure() const
{
    if (phase() != QLatin1String("failed"))
        return nullptr;
    const QString reason = state().errorMessage.value_or(QString());
    if (m_failure && m_failure->property("sourceError").toString() == reason)
        return m_failure;
    // Deleted later, not at once, because QML may still be bound to the old object while this
    // getter runs.
    if (m_failure)
        m_failure->deleteLater();
    // The retry callback holds a guarded pointer, so a retry after the page has gone ends at the
    // first check in refreshSteps.
    QPointer<InvitePageModel> self(const_cast<InvitePageModel*>(this));
    LoadFailedSettings settings {
        .title = text("loadFailed"),
        .error = reason,
        .onRetry = [self]() -> QCoro::Task<> { co_await refreshSteps(self, true); },
        .diagnose = m_deps.diagnose,
        .hasCustomerService = m_deps.hasCustomerService.function(),
        .openSupport = m_deps.openSupport.function(),
    };
    m_failure = new LoadFailedModel(std::move(settings), const_cast<InvitePageModel*>(this));
    // Remembers the raw reason for the comparison above.
    m_failure->setProperty("sourceError", reason);
    return m_failure;
}

QString InvitePageModel::invitees() const
{
    return QString::number(state().inviteData ? state().inviteData->stats.invitedCount : 0);
}

QString InvitePageModel::rate() const
{
    const double percent = state().inviteData ? state().inviteData->stats.commissionRate : 0.0;
    // The rate is already a percentage and is not multiplied: 10.0 gives "10%".
    return usercentre::fixedDecimals(percent, 0) + u'%';
}

bool InvitePageModel::pendingHighlighted() const
{
    return state().inviteData && state().inviteData->stats.pendingCommission > 0;
}

void InvitePageModel::setTab(int tab)
{
    // Folds the input to two tabs: 0 stays 0, and other values, negative ones included, become 1.
    tab = tab == 0 ? 0 : 1;
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT changed();
}

QString InvitePageModel::codesPhase() const
{
    // Loading shows only without data, so a refresh over existing codes does not hide them.
    if (state().isLoading && !state().inviteData)
        return QStringLiteral("loading");
    return codeCount() == 0 ? QStringLiteral("empty") : QStringLiteral("list");
}

int InvitePageModel::codeCount() const
{
    return state().inviteData ? int(state().inviteData->codes.size()) : 0;
}

QString InvitePageModel::linkOf(const QString& code) const
{
    const auto domain = m_deps.inviteDomain();
    const auto panel = m_deps.panelUrl();
    return usercentre::buildInviteUrl(code, domain, panel, m_siteUrl);
}

// Builds the visible codes in order, up to m_codesShown. Links are made at each read, so they
// follow the configuration and the looked-up site address.
QVariantList InvitePageModel::codes() const
{
    QVariantList out;
    if (!state().inviteData)
        return out;
    for (const auto& code : state().inviteData->codes.mid(0, m_codesShown))
        out.append(QVariantMap {
            { QStringLiteral("code"), code.code },
            { QStringLiteral("created"), code.createdAt.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) },
            { QStringLiteral("link"), linkOf(code.code) } });
    return out;
}

bool InvitePageModel::linksEnabled() const
{
    const auto domain = m_deps.inviteDomain();
    // A configured invite domain enables links at once; otherwise they wait for the site address
    // lookup to end.
    return !m_siteUrlLoading || !domain.value_or(QString()).isEmpty();
}

QString InvitePageModel::historyPhase() const
{
    if (state().commissionHistory.isEmpty())
        return state().isLoadingHistory ? QStringLiteral("loading") : QStringLiteral("empty");
    return QStringLiteral("list");
}

QString InvitePageModel::historyFooter() const
{
    // Loaded but hidden records come first: the button stays even while a page is loading or when
    // the panel has no more, since showing them needs no request.
    if (state().commissionHistory.size() > m_recordsShown)
        return QStringLiteral("button");
    if (state().commissionHistory.isEmpty() || !state().hasMoreHistory)
        return QStringLiteral("none");
    return state().isLoadingHistory ? QStringLiteral("spinner") : QStringLiteral("button");
}

void InvitePageModel::refresh()
{
    detachTask(refreshSteps(QPointer<InvitePageModel>(this), true));
}

QCoro::Task<> InvitePageModel::doRefresh(bool userInitiated)
{
    co_await refreshSteps(QPointer<InvitePageModel>(this), userInitiated);
}

// Shared by the opening refresh, the refresh action and the retry. The flag tells whether the user
// asked, which decides if a failure is worth a toast.
QCoro::Task<> InvitePageModel::refreshSteps(QPointer<InvitePageModel> self, bool userInitiated)
{
    if (!self)
        co_return;
    // A count, not a flag, because refreshes may overlap: when the first of two ends, the other is
    // still counted.
    ++self->m_refreshes;
    Q_EMIT self->changed();
    // Taken before the await, as the toast speaks of data the user could already see.
    const bool hadData = self->state().inviteData.has_value();
    auto invite = self->m_deps.invite;
    bool ok = false;
    try {
        ok = co_await invite->refresh();
    } catch (...) {
        // An exception counts as an ordinary failure, so the decrement below is reached while the
        // page exists.
        ok = false;
    }
    if (!self)
        co_return;
    --self->m_refreshes;
    Q_EMIT self->changed();
    // Quiet when the page opened by itself, and when there was no data, where the failed phase
    // tells the reason instead.
    if (userInitiated && hadData && !ok)
        self->m_deps.toast(text("refreshFailedShowingCached"), ToastKind::info);
}

void InvitePageModel::createCode()
{
    detachTask(createSteps(QPointer<InvitePageModel>(this)));
}

QCoro::Task<> InvitePageModel::doCreateCode()
{
    co_await createSteps(QPointer<InvitePageModel>(this));
}

QCoro::Task<> InvitePageModel::createSteps(QPointer<InvitePageModel> self)
{
    // The notifier's own flag stops a second code from being requested while one is being made.
    if (!self || self->state().isGenerating)
        co_return;
    auto invite = self->m_deps.invite;
    const auto made = co_await invite->generateInviteCode();
    if (made || !self)
        co_return;
    // Without a reason from the notifier the general submit failure text is used.
    const QString reason = invite->state().errorMessage.value_or(text("submitFailed"));
    self->m_deps.toast(humanizeError(reason), ToastKind::error);
}

void InvitePageModel::copyLink(int index)
{
    // The index counts the visible codes, so it is checked against the list QML was given, not
    // against all loaded codes.
    const QVariantList all = codes();
    if (index < 0 || index >= all.size() || !linksEnabled())
        return;
    m_deps.copy(all.at(index).toMap().value(QStringLiteral("link")).toString());
    m_deps.toast(text("copiedToClipboard"), ToastKind::success);
}

void InvitePageModel::showLink(int index)
{
    const QVariantList all = codes();
    if (index < 0 || index >= all.size() || !linksEnabled())
        return;
    m_deps.showLink(all.at(index).toMap().value(QStringLiteral("link")).toString());
}

void InvitePageModel::openTransfer()
{
    m_deps.openTransfer();
}

void InvitePageModel::openWithdraw()
{
    m_deps.openWithdraw();
}

// Reveals loaded records before asking the panel for more. With a step of 10, 10 shown and 25
// loaded, two calls raise the limit to 20 and then 30; the third finds nothing hidden, sets it to
// 35 and requests a page.
void InvitePageModel::loadMore()
{
    const int loaded = int(state().commissionHistory.size());
    if (loaded > m_recordsShown) {
        m_recordsShown += kShownStep;
        showHistory();
        Q_EMIT changed();
        return;
    }
    // The next page shows when it comes, however long the panel made it,
    // up to one step past what is loaded now.
    m_recordsShown = std::max(m_recordsShown, loaded + kShownStep);
    // The new records reach the list through the watch, where stateChanged applies the raised
    // limit.
    detachTask(m_deps.invite->loadNextHistoryPage());
}

void InvitePageModel::showMoreCodes()
{
    if (!moreCodes())
        return;
    m_codesShown += kShownStep;
    Q_EMIT changed();
}

QCoro::Task<> InvitePageModel::lookUpSiteUrl()
{
    co_await siteUrlSteps(QPointer<InvitePageModel>(this));
}

QCoro::Task<> InvitePageModel::siteUrlSteps(QPointer<InvitePageModel> self)
{
    if (!self)
        co_return;
    // Copied into the frame, so the callback outlives the page during the lookup.
    auto lookup = self->m_deps.siteUrl;
    const QString found = co_await lookup();
    if (!self)
        co_return;
    self->m_siteUrl = found;
    // Set together with the address and before the signal, so QML does not see links enabled with
    // the old address.
    self->m_siteUrlLoading = false;
    Q_EMIT self->changed();
}

} // namespace kestivo
