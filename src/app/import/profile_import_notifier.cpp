/*
 * Publishes every import step as a whole ImportState and lets one import run at a time. A request
 * passes through the loop in importSubscription, which joins, skips, waits or hands over to start.
 * start carries the run from its first published step to completing the handle that joiners and
 * waiters await. m_inFlight names the running import and m_cancelledImport one that was cancelled
 * but may not have ended, so a later request can wait for either. cancelImport returns at once
 * without waiting for the run.
 */
#include "app/import/profile_import_notifier.h"

#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("profile_import_provider"));
    return instance;
}

// The handle is taken by value, so the coroutine frame keeps the completer alive after the
// notifier has dropped its own pointer.
QCoro::Task<> waitIgnoringFailure(std::shared_ptr<Completer<bool>> handle)
{
    try {
        co_await handle->future();
    } catch (...) {
        // Only the other import's end is awaited: its failure is its own caller's to report.
    }
}

} // namespace

ProfileImportNotifier::ProfileImportNotifier(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

DateTime ProfileImportNotifier::now() const
{
    return m_deps.now ? m_deps.now() : DateTime::now();
}

// An absent field keeps its old value, so while a new import runs lastResult still holds the
// previous import's result. Only publishInitial clears fields.
void ProfileImportNotifier::publish(const Change& change)
{
    ImportState next = m_state;
    next.status = change.status;
    if (change.message)
        next.message = change.message;
    if (change.currentUrl)
        next.currentUrl = change.currentUrl;
    if (change.lastResult)
        next.lastResult = change.lastResult;
    if (change.isImporting)
        next.isImporting = *change.isImporting;
    if (change.lastSuccessTime)
        next.lastSuccessTime = change.lastSuccessTime;
    // Stored before the node and the signal, so a listener that calls state() already sees the new
    // value.
    m_state = next;
    m_node->set(m_state);
    Q_EMIT stateChanged(m_state);
}

void ProfileImportNotifier::publishInitial()
{
    m_state = ImportState {};
    m_node->set(m_state);
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<bool> ProfileImportNotifier::importSubscription(QString url, bool forceRefresh)
{
    // Taken before the first wait. A different count after a wait means cancelImport ran
    // meanwhile, and the request is dropped.
    const quint64 cancellations = m_cancellations;
    auto cancelledMeanwhile = [&] {
        if (m_cancellations == cancellations)
            return false;
        logger().info(QStringLiteral("等待期间导入已被取消，不再开始: ") + maskUrl(url));
        return true;
    };
    // A wait can change everything checked here, so the checks start over after it. If two
    // requests for B wait for A, the first to resume starts B and the second then joins it.
    for (;;) {
        if (auto cancelled = m_cancelledImport) {
            co_await carryFlow(m_owner, waitIgnoringFailure(cancelled));
            if (m_cancelledImport == cancelled)
                m_cancelledImport.reset();
            if (cancelledMeanwhile())
                co_return false;
        }
        // Comes before the forceRefresh check: a forced request also joins a running import of its
        // address.
        if (m_inFlight && m_inFlightUrl == url) {
            logger().info(QStringLiteral("加入正在进行的导入: ") + maskUrl(url));
            auto joined = m_inFlight;
            const bool outcome = co_await carryFlow(m_owner, joined->future());
            co_return outcome;
        }
        // lastSuccessTime outlives a later failure, hence the check of lastResult too: success at
        // 0 s and a forced import failing at 5 s leave nothing recent at 6 s. The limit is
        // exclusive: 9,999 ms is recent, 10,000 ms is not.
        const bool recent = m_state.currentUrl == url && m_state.lastResult && m_state.lastResult->success
            && m_state.lastSuccessTime
            && m_state.lastSuccessTime->toQDateTime().msecsTo(now().toQDateTime())
                < std::chrono::milliseconds(kRecentSuccessWindow).count()
            && m_deps.hasCurrentProfile();
        if (!forceRefresh && recent) {
            logger().info(
                QStringLiteral("%1 s 内刚导入成功，跳过: %2").arg(kRecentSuccessWindow.count()).arg(maskUrl(url)));
            co_return true;
        }
        if (auto other = m_inFlight) {
            logger().info(QStringLiteral("等待另一个导入结束: ") + maskUrl(url));
            co_await carryFlow(m_owner, waitIgnoringFailure(other));
            // With the same handle still in flight after its end, another round would wait on a
            // finished import again, so the request gives up.
            if (m_inFlight == other || cancelledMeanwhile())
                co_return false;
            continue;
        }
        if (!m_deps.service) {
            logger().warning(QStringLiteral("导入服务未就绪，不导入: ") + maskUrl(url));
            co_return false;
        }
        const bool outcome = co_await start(url, forceRefresh);
        co_return outcome;
    }
}

QCoro::Task<bool> ProfileImportNotifier::start(QString url, bool forceRefresh)
{
    logger().info(QStringLiteral("开始导入: %1 (forceRefresh=%2)")
                      .arg(maskUrl(url), forceRefresh ? QStringLiteral("true") : QStringLiteral("false")));
    auto handle = Completer<bool>::create();
    // Set before publish, whose listeners may request an import themselves; one for the same
    // address then joins this run.
    m_inFlight = handle;
    m_inFlightUrl = url;
    publish({ ImportStatus::downloading, QStringLiteral("开始导入订阅"), url, std::nullopt, true, std::nullopt });
    // Each run has its own flag, so a cancelled run keeps reading true after a later run has
    // replaced m_cancel.
    auto cancel = std::make_shared<bool>(false);
    m_cancel = cancel;
    const OwnerWatch watch = m_owner.watch();

    bool outcome = false;
    std::optional<ImportResult> result;
    std::exception_ptr failure;
    try {
        auto isCancelled = [cancel] { return *cancel; };
        auto onProgress = [this, watch, cancel](ImportStatus status, const QString& message) {
            if (!watch.gone() && !*cancel)
                publish({ status, message, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
        };
        result = co_await carryFlow(m_owner, m_deps.service->importSubscription(url, isCancelled, onProgress));
    } catch (const OwnerGone&) {
        // OwnerGone can come from the notifier or from the service's side, and the watch tells
        // which. If the notifier is gone, only locals may be touched.
        if (watch.gone()) {
            // Whoever joined this import ends with the notifier.
            handle->complete(outcome);
            throw;
        }
        // The service went with its session: the import ends as cancelled.
        result = ImportResult::failure(localizedText(msg::impCanceled));
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled run publishes nothing, even if the service reported success, and its joiners get
    // false.
    if (!*cancel) {
        if (result && result->success) {
            publish({ ImportStatus::success, localizedText(msg::impSuccess), std::nullopt, *result, false, now() });
            outcome = true;
        } else if (result) {
            publish({ ImportStatus::failed, result->message.value_or(localizedText(msg::impFailed)), std::nullopt,
                      *result, false, std::nullopt });
        } else {
            QString text = localizedText(msg::impFailed) + QStringLiteral(": ");
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                text += humanizeError(e);
            } catch (...) {
                text += humanizeError(QStringLiteral("Exception"));
            }
            publish({ ImportStatus::failed, text, std::nullopt, ImportResult::failure(text), false, std::nullopt });
        }
    }
    // Cleared before complete, so whoever the completion resumes finds no import in flight. The
    // comparison skips this when cancelImport has already detached the run.
    if (m_inFlight == handle) {
        m_inFlight.reset();
        m_inFlightUrl.reset();
    }
    handle->complete(outcome);
    co_return outcome;
}

void ProfileImportNotifier::cancelImport()
{
    ++m_cancellations;
    if (m_cancel)
        *m_cancel = true;
    // Without a running import the earlier handle stays, so a second cancel does not make the next
    // request forget the first cancelled run.
    if (m_inFlight)
        m_cancelledImport = m_inFlight;
    m_inFlight.reset();
    m_inFlightUrl.reset();
    publishInitial();
    logger().info(QStringLiteral("已请求取消导入，导入记录已清空"));
}

QCoro::Task<bool> ProfileImportNotifier::retryLastImport()
{
    const std::optional<QString> url = m_state.currentUrl;
    if (!url || url->isEmpty()) {
        logger().info(QStringLiteral("没有可重试的订阅地址"));
        co_return false;
    }
    logger().info(QStringLiteral("重试导入: ") + maskUrl(*url));
    // Not forced, so an address imported successfully within the window is skipped and gives true.
    const bool outcome = co_await importSubscription(*url);
    co_return outcome;
}

} // namespace kestivo
