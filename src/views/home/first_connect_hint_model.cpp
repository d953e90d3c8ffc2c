/*
 * Keeps a persistent "done" flag for a hint and shows the hint while that flag is unset.
 * Construction starts a detached read of the flag and a watch on the run time. The read makes the
 * hint visible, and a new connection or a tap hides it through dismiss(), which stores the flag.
 */
#include "views/home/first_connect_hint_model.h"

#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"
#include "state/preferences.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("first_connect_hint"));
    return instance;
}

} // namespace

FirstConnectHintModel::FirstConnectHintModel(Preferences& preferences,
                                             std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime,
                                             QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_runTime(std::move(runTime))
{
    // Reacts to the step from no run time to some run time, not to each later tick of the running
    // connection.
    m_watch = reactive::watch(m_runTime, [this](const std::optional<qint64>& before, const std::optional<qint64>& now) {
        if (now && !before)
            dismiss();
    });
    detachTask(load(this));
}

QCoro::Task<> FirstConnectHintModel::load(QPointer<FirstConnectHintModel> self)
{
    try {
        auto& preferences = self->m_preferences;
        const bool done = co_await preferences.getFlag(kDoneKey, false);
        // The model may have been destroyed during the await, so the guarded pointer is tested
        // before any further use.
        if (done || !self)
            co_return;
        // A connection that came up before the flag was read found nothing visible to dismiss, so
        // it is recorded here.
        if (self->m_runTime->get()) {
            co_await self->markDone();
            co_return;
        }
        self->m_visible = true;
        Q_EMIT self->visibleChanged();
    } catch (...) {
        logger().warning(QStringLiteral("读取首次连接提示状态失败"),
                         LogError::fromExceptionPtr(std::current_exception()));
    }
}

QCoro::Task<> FirstConnectHintModel::markDone()
{
    // Bound before the await, so the coroutine does not reach through this once it resumes.
    auto& preferences = m_preferences;
    try {
        co_await preferences.setFlag(kDoneKey, true);
    } catch (...) {
        logger().warning(QStringLiteral("保存首次连接提示状态失败"),
                         LogError::fromExceptionPtr(std::current_exception()));
    }
}

void FirstConnectHintModel::dismiss()
{
    if (!m_visible)
        return;
    m_visible = false;
    Q_EMIT visibleChanged();
    detachTask(markDone());
}

} // namespace kestivo
