/*
 * Decides how a failed operation reaches the user and runs the background work behind the error
 * dialog. showFailure ends in a toast, or builds an ErrorDetailModel, starts the diagnosis on it
 * for a network failure and waits for the dialog. Diagnosis and export run as detached coroutines
 * that hold the model through a QPointer and test it after their await, since the dialog may have
 * closed by then. Both then update the model and emit changed, which is how QML learns of the
 * result.
 */
#include "ui/board_notification.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"
#include "ui/zuvi_toast.h"

#include <stdexcept>

namespace kestivo {

namespace {

/// Before the application sets its services: no network failure is known,
/// and there is nothing to diagnose or export with.
class NoFailureServices final : public FailureServices {
public:
    bool isNetworkFailure(const std::exception_ptr&) const override { return false; }
    bool isTlsFailure(const std::exception_ptr&) const override { return false; }
    QCoro::Task<NetDiagnosis> diagnosePanelUnreachable() override
    {
        // The co_return after the throw makes this a coroutine, so the exception reaches whoever
        // awaits the task instead of leaving the call itself.
        throw std::runtime_error("no diagnosis available");
        co_return NetDiagnosis {};
    }
    QCoro::Task<bool> exportLogs() override
    {
        throw std::runtime_error("the application controller is not ready");
        co_return false;
    }
};

// Not owned: the object must outlive the models and exports that hold a reference to it.
FailureServices* g_services = nullptr;

FailureServices& services()
{
    static NoFailureServices none;
    return g_services ? *g_services : none;
}

QString l10n(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

std::optional<QString> rawLineOf(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so this test has to come first.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return rawErrorLine(e);
    } catch (...) {
        return rawErrorLine(std::optional<QString>(errorText(error)));
    }
}

} // namespace

QString netDiagnosisMessage(NetVerdict verdict)
{
    switch (verdict) {
    case NetVerdict::offline:
        return l10n("netDiagOffline");
    case NetVerdict::hijacked:
        return l10n("netDiagHijacked");
    case NetVerdict::otherProxy:
        return l10n("netDiagOtherProxy");
    case NetVerdict::serverUnreachable:
        return l10n("netDiagServerDown");
    }
    // Covers a value that no case names.
    return l10n("netDiagServerDown");
}

ErrorDetailModel::ErrorDetailModel(FailureServices& services, QString title, QString message,
                                   std::optional<QString> detail, bool tlsFailure)
    : m_services(services)
    , m_title(std::move(title))
    , m_message(std::move(message))
    , m_detail(std::move(detail))
    , m_tlsFailure(tlsFailure)
    , m_checkingText(l10n("netDiagChecking"))
    , m_detailsText(l10n("netDiagDetails"))
    , m_confirmText(l10n("iUnderstand"))
    , m_exportText(l10n("exportLogs"))
    , m_exportingText(l10n("exportingLogs"))
{
    // An empty detail counts as none; otherwise detailText would put a blank line above the
    // diagnosis summary.
    if (m_detail && m_detail->isEmpty())
        m_detail.reset();
}

void ErrorDetailModel::followDiagnosis(QCoro::Task<NetDiagnosis> diagnosis)
{
    m_diagnosing = true;
    Q_EMIT changed();
    detachTask(runDiagnosis(QPointer<ErrorDetailModel>(this), std::move(diagnosis)));
}

QCoro::Task<> ErrorDetailModel::runDiagnosis(QPointer<ErrorDetailModel> self, QCoro::Task<NetDiagnosis> diagnosis)
{
    std::optional<NetDiagnosis> result;
    try {
        result = co_await std::move(diagnosis);
    } catch (...) {
        // A failed diagnosis keeps the caller's message.
    }
    if (!self)
        co_return;
    self->m_netDiagnosis = result;
    self->m_diagnosing = false;
    Q_EMIT self->changed();
}

QString ErrorDetailModel::shownMessage() const
{
    if (!m_netDiagnosis)
        return safeUserText(m_message);
    const auto verdict = m_netDiagnosis->verdict;
    // After a TLS failure these two verdicts do not replace the caller's message, though their
    // summary still shows in the detail; offline and hijacked do replace it.
    if (m_tlsFailure && (verdict == NetVerdict::otherProxy || verdict == NetVerdict::serverUnreachable))
        return safeUserText(m_message);
    return netDiagnosisMessage(verdict);
}

QString ErrorDetailModel::detailText() const
{
    QStringList lines;
    if (m_detail)
        lines.append(*m_detail);
    if (m_netDiagnosis)
        lines.append(m_netDiagnosis->summary);
    return lines.join(u'\n');
}

void ErrorDetailModel::toggleDetail()
{
    m_detailOpen = !m_detailOpen;
    Q_EMIT changed();
}

void ErrorDetailModel::exportLog()
{
    // One export at a time: the flag stays set until runExport clears it at its end.
    if (m_exporting)
        return;
    m_exporting = true;
    Q_EMIT changed();
    // The services go along as their own argument, since the model may be gone while the export
    // still runs.
    detachTask(runExport(QPointer<ErrorDetailModel>(this), m_services));
}

QCoro::Task<> ErrorDetailModel::runExport(QPointer<ErrorDetailModel> self, FailureServices& services)
{
    std::optional<bool> saved;
    std::exception_ptr failure;
    try {
        saved = co_await services.exportLogs();
    } catch (...) {
        failure = std::current_exception();
    }
    // A dialog closed meanwhile reports nothing.
    if (!self)
        co_return;
    // The failure is tested first because saved is empty then and must not be dereferenced.
    if (failure)
        ZuviToast::error(l10n("exportFailed") + QStringLiteral(": ") + humanizeError(failure));
    else if (*saved)
        ZuviToast::success(l10n("diagnosticLogsExported"));
    else
        ZuviToast::error(l10n("exportFailedMaybeCancelled"));
    self->m_exporting = false;
    Q_EMIT self->changed();
}

void BoardNotification::setServices(FailureServices* services)
{
    g_services = services;
}

QCoro::Task<> BoardNotification::showFailure(QString message, std::exception_ptr error, std::optional<QString> detail,
                                             bool dialog, std::optional<QString> title)
{
    auto& support = services();
    // A null error never counts as a network failure. The fallback services also answer false, so
    // their throwing diagnosis is not started from here.
    const bool network = error && support.isNetworkFailure(error);
    if (!network && !dialog) {
        ZuviToast::error(message);
        co_return;
    }
    auto* dialogs = DialogService::instance();
    if (!dialogs->attached())
        co_return;
    // The caller's own detail wins; the raw line is added for network failures only.
    if (!detail && network)
        detail = rawLineOf(error);
    // Made only once the dialog service is known to be attached, so the early return above leaves
    // no model behind.
    auto* model = new ErrorDetailModel(support, title.value_or(l10n("loginFailedTitle")), std::move(message),
                                       std::move(detail), error && support.isTlsFailure(error));
    // Started before the dialog is shown, so the dialog can open already marked as checking.
    if (network)
        model->followDiagnosis(support.diagnosePanelUnreachable());
    // Named first: g++ 12 destroys temporaries built inside an awaited
    // expression twice.
    QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/ErrorDetailDialog.qml"));
    auto shown = dialogs->showCommonDialog(std::move(component), model);
    co_await std::move(shown);
}

} // namespace kestivo
