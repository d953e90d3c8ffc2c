/*
 * Fetches the panel's traffic log and publishes it as rows of display text. refresh() raises the
 * loading flag, clears the error and signals; load() then runs detached, awaits the fetch and
 * signals again with either rows or a failure text.
 */
#include "views/home/subscription_page_model.h"

#include "account/services/board_sdk_provider.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "views/home/traffic_log.h"

#include <QPointer>

namespace kestivo {

SubscriptionPageModel::SubscriptionPageModel(Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_fetch(fetch ? std::move(fetch) : Fetch(&SubscriptionPageModel::fetchFromPanel))
{
    refresh();
}

QCoro::Task<Json> SubscriptionPageModel::fetchFromPanel()
{
    co_await account::ensureSdkReadyByPolling();
    boardsdk::BoardSDK* sdk = co_await account::BoardSdkProvider::instance().read();
    // The throw ends up in load(), which turns it into the error text.
    if (!sdk->isInitialized())
        throw account::SdkNotReadyException();
    co_return co_await sdk->httpService()->getRequest(QStringLiteral("/user/stat/getTrafficLog"));
}

void SubscriptionPageModel::refresh()
{
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    detachTask(load());
}

QCoro::Task<> SubscriptionPageModel::load()
{
    // The page may go while the request runs.
    QPointer<SubscriptionPageModel> self(this);
    // Copied into the coroutine's frame, because m_fetch goes with the page while the request may
    // still run.
    Fetch fetch = m_fetch;
    std::optional<QVariantList> logs;
    QString failure;
    try {
        const Json reply = co_await fetch();
        QVariantList rows;
        for (const TrafficLogEntry& entry : parseTrafficLog(reply)) {
            rows.append(QVariantMap {
                { QStringLiteral("date"), entry.recordAt.toString(QStringLiteral("yyyy-MM-dd")) },
                { QStringLiteral("rate"), trafficRateText(entry.serverRate) },
                { QStringLiteral("upload"), formatTrafficBytes(double(entry.u)) },
                { QStringLiteral("download"), formatTrafficBytes(double(entry.d)) },
                { QStringLiteral("total"), formatTrafficBytes(double(entry.u) + double(entry.d)) },
            });
        }
        logs = std::move(rows);
    } catch (const std::exception& e) {
        failure = humanizeError(e);
    } catch (...) {
        failure = humanizeError(std::current_exception());
    }
    // Past the await no member may be touched before this test.
    if (!self)
        co_return;
    // An empty but valid reply still sets logs and replaces the old rows; only a failure leaves
    // them standing.
    if (logs)
        m_logs = std::move(*logs);
    else
        m_error = failure.isEmpty() ? localizedText(msg::loadFailed) : failure;
    m_loading = false;
    Q_EMIT changed();
}

} // namespace kestivo
