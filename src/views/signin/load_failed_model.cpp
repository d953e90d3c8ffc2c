/*
 * Backs the view of a failed load with its reason text, a background network check and guarded
 * retries. The constructor starts the check when worthDiagnosing allows it, and changed tells the
 * view to read the reason again. Button and automatic retries both pass through retryCaught into
 * runRetry, where m_retrying admits one reload at a time.
 */
#include "views/signin/load_failed_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"
#include "l10n/app_localizations.h"
#include "ui/board_notification.h"

#include <QRegularExpression>
#include <QTimer>

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("load_failed_view"));
    return instance;
}

} // namespace

bool worthDiagnosing(const QString& text)
{
    // Takes ASCII and full-width brackets and colons in any letter case. "failed (Code: 403)"
    // matches; "(code: E4)" does not, since only digits may follow the colon.
    static const QRegularExpression code(QStringLiteral(u"[（(]\\s*(错误码|code)\\s*[:：]\\s*\\d+\\s*[）)]"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (code.match(text).hasMatch())
        return false;
    return text != appLocalizations().text(QStringLiteral("loginFirst"));
}

// The initialisers read m_settings and then m_scheduler, so the members must stay declared in that
// order.
LoadFailedModel::LoadFailedModel(LoadFailedSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_scheduler(m_settings.scheduler ? *m_settings.scheduler : Scheduler::system())
    , m_shownAt(m_scheduler.now())
{
    if (worthDiagnosing(m_settings.error))
        detachTask(diagnoseInBackground(this, m_settings.diagnose.function()));
}

// The callback is taken by value and lives in the coroutine frame, so the check can finish after
// the model and its settings are gone.
QCoro::Task<> LoadFailedModel::diagnoseInBackground(QPointer<LoadFailedModel> self,
                                                    std::function<QCoro::Task<NetDiagnosis>()> diagnose)
{
    try {
        auto diagnosis = co_await diagnose();
        if (!self)
            co_return;
        self->m_diagnosis = diagnosis;
        Q_EMIT self->changed();
    } catch (...) {
        // The check is only a hint: the reason stays as given.
    }
}

QString LoadFailedModel::reason() const
{
    // Other verdicts, and a check that is still running or has failed, leave the load's own error
    // in place.
    if (m_diagnosis && (m_diagnosis->verdict == NetVerdict::offline || m_diagnosis->verdict == NetVerdict::hijacked))
        return netDiagnosisMessage(m_diagnosis->verdict);
    return looksLikeRawException(m_settings.error) ? humanizeError(m_settings.error) : m_settings.error;
}

bool LoadFailedModel::supportVisible() const
{
    return m_settings.hasCustomerService && m_settings.hasCustomerService();
}

void LoadFailedModel::openSupport()
{
    if (m_settings.openSupport)
        m_settings.openSupport();
}

QCoro::Task<> LoadFailedModel::runRetry()
{
    if (m_retrying)
        co_return;
    m_retrying = true;
    Q_EMIT changed();
    QPointer<LoadFailedModel> self(this);
    // Copied because the model, and m_settings with it, may be destroyed while the reload runs.
    auto reload = m_settings.onRetry;
    try {
        co_await reload();
    } catch (...) {
        // Reset and announced before the rethrow, so the button works again whatever the caller
        // does with the failure.
        if (self) {
            self->m_retrying = false;
            Q_EMIT self->changed();
        }
        throw;
    }
    if (!self)
        co_return;
    m_retrying = false;
    Q_EMIT changed();
}

QCoro::Task<> LoadFailedModel::retryCaught(QPointer<LoadFailedModel> self, QString from)
{
    // A press or the automatic retry has no caller to hand a failure to: it
    // ends here, logged, with the button usable again.
    try {
        // The task runs at once up to its first wait, so self is still alive here; it is not used
        // after the wait.
        co_await self->runRetry();
    } catch (...) {
        logger().warning(QStringLiteral("重试加载失败 (%1)").arg(from),
                         LogError::fromExceptionPtr(std::current_exception()));
    }
}

void LoadFailedModel::retry()
{
    if (m_retrying)
        return;
    detachTask(retryCaught(this, QStringLiteral("button")));
}

void LoadFailedModel::setActive(bool active)
{
    // Empty until the first call, which therefore never retries: only a step from false to true
    // gets past the test below.
    const auto before = m_active;
    m_active = active;
    // Only a return to the view retries, and only once it has been up for
    // a while: a newly shown view never retries by itself.
    if (before != false || !active || m_retrying)
        return;
    // Measured from construction. With the default of 20000 ms, a return after 19 s does nothing
    // and one after 20 s reloads.
    if (m_scheduler.now() - m_shownAt < m_settings.autoRetryAfter)
        return;
    // Runs on the next turn of the event loop and is dropped if the model dies first. The flag is
    // tested again because a press may have started a retry in between.
    QTimer::singleShot(0, this, [this] {
        if (!m_retrying)
            detachTask(retryCaught(this, QStringLiteral("auto")));
    });
}

} // namespace kestivo
