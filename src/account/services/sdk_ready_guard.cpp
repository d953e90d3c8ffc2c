/*
 * Holds a caller back until the panel client reports itself initialised, and throws
 * SdkNotReadyException when it does not. Two entry points go through the provider, which builds
 * the client, and differ only in their log texts; the third just watches the flag. In each the
 * flag is read again after the wait, and that reading decides, not the outcome of the build.
 */
#include "account/services/sdk_ready_guard.h"

#include "account/services/board_sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/log/file_logger.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("sdk_ready_guard"));
    return instance;
}

bool ready()
{
    return boardsdk::BoardSDK::instance().isInitialized();
}

/// Awaits the provider's build for at most the guard's limit; its failure or
/// the time-out is logged, not passed on.
QCoro::Task<> awaitBuild()
{
    // Build and timer both complete this, and the first to do so wakes the waiter; an empty text
    // stands for success. A time-out ends the wait but does not stop the build.
    auto outcome = Completer<QString>::create();
    // The completer is a parameter, not a capture: the lambda object is gone after this statement,
    // while parameters live on in the coroutine's own frame.
    detachTask([](std::shared_ptr<Completer<QString>> into) -> QCoro::Task<> {
        try {
            co_await BoardSdkProvider::instance().read();
            into->complete(QString());
        } catch (const std::exception& e) {
            into->complete(QString::fromUtf8(e.what()));
        }
    }(outcome));
    QTimer::singleShot(SdkReadyGuard::limit, [outcome] {
        outcome->complete(QStringLiteral("TimeoutException after %1 ms").arg(SdkReadyGuard::limit.count()));
    });
    const QString failure = co_await outcome->future();
    if (!failure.isEmpty())
        logger().warning(QStringLiteral("boardSdkProvider 重建失败/超时: ") + failure);
}

QCoro::Task<> ensureReadyThroughProvider(QString waiting, QString done)
{
    if (ready())
        co_return;
    logger().info(waiting);
    co_await awaitBuild();
    if (!ready())
        throw SdkNotReadyException();
    logger().info(done);
}

} // namespace

QCoro::Task<> ensureSdkReady()
{
    co_await ensureReadyThroughProvider(QStringLiteral("SDK 未就绪，主动 read boardSdkProvider 触发重建…"),
                                        QStringLiteral("SDK 就绪，继续"));
}

QCoro::Task<> ensureSdkReadyFromWidget()
{
    co_await ensureReadyThroughProvider(QStringLiteral("SDK 未就绪（widget），主动 read boardSdkProvider 触发重建…"),
                                        QStringLiteral("SDK 就绪（widget），继续"));
}

QCoro::Task<> ensureSdkReadyByPolling()
{
    if (ready())
        co_return;
    logger().info(QStringLiteral("SDK 未就绪（service-poll），等待 init…"));
    const QDeadlineTimer deadline(SdkReadyGuard::limit);
    // The flag is tested once more after the loop, so a client that became ready during the last
    // sleep still counts.
    while (!ready() && !deadline.hasExpired())
        co_await sleepFor(SdkReadyGuard::pollInterval);
    if (!ready())
        throw SdkNotReadyException();
}

} // namespace kestivo::account
