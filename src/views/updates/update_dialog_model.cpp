/*
 * Carries out the choices of the update dialog. Postponing stores the version with the time and
 * closes, while updateNow detaches runPrimary, which picks between leaving, closing, downloading
 * and opening the link by the address and the forced flag. Both the download and the link report
 * failure by exception, and runPrimary turns it into one error dialog. A process-wide flag, held
 * as long as runPrimary runs, keeps a second action from starting from any dialog.
 * showUpdateDialog creates the model and blocks the router's back navigation around a forced
 * dialog.
 */
#include "views/updates/update_dialog_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/storage/key_value_store.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "updates/update_installer.h"

#include <QDateTime>
#include <QUrl>

#include <cmath>

namespace kestivo {

namespace {

const QUrl kUpdateDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/updates/UpdateDialog.qml") };
const QUrl kProgressDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/updates/UpdateProgressDialog.qml") };
const QUrl kErrorDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/updates/UpdateErrorDialog.qml") };

const QString kDismissedVersionKey = QStringLiteral("update_check_dismissed_version");
const QString kDismissedAtKey = QStringLiteral("update_check_dismissed_at");

bool& runningFlag()
{
    static bool running = false;
    return running;
}

/// Clears the process-wide flag on every way out of an action.
struct ActionGuard {
    // The flag is not counted: a second guard would clear it for the first one too, so test
    // actionRunning before making one.
    ActionGuard() { runningFlag() = true; }
    ~ActionGuard() { runningFlag() = false; }
};

/// The text of a failure for the error dialog: the installer's and the
/// link's own messages are already the user's; anything else is humanised.
QString failureText(const std::exception_ptr& error)
{
    // An exception_ptr does not reveal its type, so it is thrown again for the catch clauses to
    // sort.
    try {
        std::rethrow_exception(error);
    } catch (const UpdateInstallError& e) {
        return safeUserText(e.text());
    } catch (...) {
        return humanizeError(error);
    }
}

} // namespace

QString UpdateProgressModel::text() const
{
    const QString base = localizedText(msg::updDownloading);
    // The negated comparison also catches NaN, so that NaN and the initial -1 both give the text
    // without a percentage. A progress of 0.256 gives 26%.
    if (!(m_progress >= 0))
        return base;
    return base + u' ' + QString::number(std::lround(m_progress * 100)) + u'%';
}

void UpdateProgressModel::setProgress(double value)
{
    if (value == m_progress)
        return;
    m_progress = value;
    Q_EMIT progressChanged();
}

UpdateDialogModel::UpdateDialogModel(UpdateCheckState state, UpdateDialogDeps deps)
    : m_state(std::move(state))
    , m_deps(std::move(deps))
{ }

bool UpdateDialogModel::actionRunning()
{
    return runningFlag();
}

QString UpdateDialogModel::digestText() const
{
    if (!m_state.expectedSha256)
        return {};
    return QStringLiteral("SHA-256: ") + m_state.expectedSha256->left(12) + QStringLiteral("…");
}

QString UpdateDialogModel::primaryText() const
{
    // A missing address and an empty one count alike. runPrimary branches on the same condition,
    // so the label and the action have to change together.
    if (m_state.forceUpdate && m_state.updateUrl.value_or(QString()).isEmpty())
        return localizedText(msg::exit);
    return localizedText(msg::xboardUpdateNow);
}

qint64 UpdateDialogModel::now() const
{
    return m_deps.nowMs ? m_deps.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void UpdateDialogModel::close()
{
    DialogService::instance()->closeFor(this, QVariant());
}

void UpdateDialogModel::later()
{
    const QString version = m_state.latestVersion.value_or(QString());
    // Without a version or a store nothing is written and the dialog still closes. The time is
    // written only after the version was stored, so a new time never stands beside an older
    // version.
    if (!version.isEmpty() && m_deps.store) {
        // A failed write only loses the postponement.
        if (m_deps.store->setString(kDismissedVersionKey, version))
            m_deps.store->setInt(kDismissedAtKey, now());
    }
    close();
}

void UpdateDialogModel::updateNow()
{
    detachTask(runPrimary());
}

QCoro::Task<> UpdateDialogModel::runPrimary()
{
    // Nothing suspends between this check and the guard, so two quick presses cannot both get
    // through; the second one ends here silently.
    if (actionRunning())
        co_return;
    // Also cleared when the dialog goes while the action waits.
    ActionGuard guard;
    // Emitted only once the guard is up, because busy reads the shared flag and not a member.
    Q_EMIT busyChanged();
    const QString url = m_state.updateUrl.value_or(QString());
    const bool forced = m_state.forceUpdate;
    if (url.isEmpty()) {
        // A forced update with nowhere to go would hold the window for good:
        // the way out is leaving the client.
        if (forced) {
            m_deps.exitApp();
        } else {
            close();
        }
        co_return;
    }
    // The failure is carried out of the try block because co_await is not allowed inside a catch
    // handler, and the error dialog has to be awaited.
    std::exception_ptr failure;
    try {
        bool isPackage = false;
        // Without an installer isPackage stays false, so the address is opened as a link.
        if (m_deps.installer)
            isPackage = co_await carryFlow(m_owner, m_deps.installer->resolveIsDirectPackageUrl(url));
        if (isPackage) {
            const bool ok = co_await carryFlow(m_owner, downloadWithProgress());
            // False means that the download was cancelled, which is no error: the update dialog
            // stays up.
            if (!ok) {
                Q_EMIT busyChanged();
                co_return;
            }
        } else {
            co_await launchUrl(url);
        }
    } catch (const OwnerGone&) {
        // Passed on untouched, since the general handler below would go on to use this model for
        // the error dialog.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await showError(failureText(failure), url);
        Q_EMIT busyChanged();
        co_return;
    }
    // After a success only an optional update closes its dialog; a forced one stays.
    if (!forced)
        close();
    else
        Q_EMIT busyChanged();
}

// Gives true when the installer finished and false when the download was cancelled; any other
// failure is thrown again after the progress dialog has closed. The installer must not be null,
// which runPrimary ensures by asking it about the address first.
QCoro::Task<bool> UpdateDialogModel::downloadWithProgress()
{
    // Runs to its end even when the dialog goes, so that its progress dialog
    // closes: past its first wait it reads nothing of the model.
    const std::shared_ptr<const UpdateInstaller> installer = m_deps.installer;
    CancelToken cancel;
    // The model can go while the download still runs, so it is held weakly and tested before each
    // use.
    QPointer<UpdateProgressModel> progress = new UpdateProgressModel(cancel);
    auto closed = std::make_shared<bool>(false);
    DialogOptions options;
    options.dismissible = false;
    options.outlivesPage = true;
    // Not awaited yet: a QCoro task starts at once, so the dialog comes up and the download runs
    // beside it. Awaiting here would hold the download back until the dialog closed.
    QCoro::Task<std::optional<QVariant>> shown
        = DialogService::instance()->showCommonDialog(kProgressDialog, progress.data(), options);
    // Reports that come late are dropped: the shared flag covers a dialog that has ended while its
    // model still exists, the weak pointer a model that is gone.
    auto onProgress = [progress, closed](double value) {
        if (!*closed && progress)
            progress->setProgress(value);
    };
    bool ok = false;
    std::exception_ptr failure;
    try {
        co_await installer->downloadAndInstall(m_state.updateUrl.value_or(QString()), m_state.expectedSha256,
                                               onProgress, cancel);
        ok = true;
    } catch (const UpdateDownloadCancelled&) {
        ok = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (progress)
        DialogService::instance()->closeFor(progress.data(), QVariant());
    // Waits until the progress dialog has really ended, so that the caller's error dialog does not
    // open on top of it.
    co_await std::move(shown);
    *closed = true;
    if (failure)
        std::rethrow_exception(failure);
    co_return ok;
}

QCoro::Task<> UpdateDialogModel::launchUrl(QString url)
{
    // Strict parsing refuses a malformed address instead of repairing it. A text without a scheme,
    // such as "download", fails as invalid, while "ftp:" or "file:" addresses parse but fail the
    // scheme check below.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        throw UpdateInstallError(localizedText(msg::updUrlInvalid));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw UpdateInstallError(localizedText(msg::updUrlUnsafe));
    const bool opened = co_await carryFlow(m_owner, m_deps.openExternal(url));
    if (!opened)
        throw UpdateInstallError(localizedText(msg::updUrlOpenFailed));
}

QCoro::Task<> UpdateDialogModel::showError(QString text, QString url)
{
    const QString body = appLocalizations().text(QStringLiteral("upgradeFailedDetail"), { text })
        + QStringLiteral("\n\n") + localizedText(msg::updBrowserFallbackHint);
    DialogOptions options;
    options.outlivesPage = true;
    auto* model = new UpdateErrorModel(body, !url.isEmpty());
    const auto answer
        = co_await carryFlow(m_owner, DialogService::instance()->showCommonDialog(kErrorDialog, model, options));
    // A dismissed dialog gives no answer and ends the action here; only the answer "browser" goes
    // on to the link.
    if (answer && answer->toString() == QLatin1String("browser") && !url.isEmpty()) {
        try {
            co_await launchUrl(url);
        } catch (...) {
            // The browser was the last way: nothing is left to offer.
            logIgnoredFailure(u"update");
        }
    }
}

QCoro::Task<> showUpdateDialog(UpdateCheckState state, UpdateDialogDeps deps)
{
    // Copied first, because state is moved into the model below and the flag is needed again after
    // the dialog closes.
    const bool forced = state.forceUpdate;
    DialogOptions options;
    options.dismissible = !forced;
    options.outlivesPage = true;
    // Held weakly, as the router may go while the dialog is open.
    QPointer<Router> router = Router::current();
    if (forced && router)
        router->setBackBlocked(true);
    co_await DialogService::instance()->showCommonDialog(
        kUpdateDialog, new UpdateDialogModel(std::move(state), std::move(deps)), options);
    if (forced && router)
        router->setBackBlocked(false);
}

} // namespace kestivo
