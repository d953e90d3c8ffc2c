/*
 * Checks for updates in the background and opens the update dialog, one flow at a time. check()
 * takes m_running and starts run(), which reads the last check's time and signature from the
 * store, asks the port unless the throttle applies, and records the outcome. When a dialog is due,
 * a second detached flow waits for it to close. Whichever flow ends last calls release(), which
 * frees m_running and starts a check requested in the meantime.
 */
#include "app/boot/auto_update_check.h"

#include "common/async/detached_task.h"
#include "common/exception_text.h"
#include "common/storage/key_value_store.h"

#include <QDateTime>
#include <QDebug>

namespace kestivo {

namespace {

// The values below are this feature's own, but the file may be damaged or
// edited: a value of another type counts as absent, so that it can never
// stop the checks for good (the next good check writes it anew).
std::optional<qint64> storedInt(const KeyValueStore& store, const QString& key)
{
    try {
        // Only a type mismatch turns into an absent value; anything else thrown here reaches the
        // catch in run().
        return store.getInt(key);
    } catch (const KeyValueStore::TypeError&) {
        return std::nullopt;
    }
}

std::optional<QString> storedText(const KeyValueStore& store, const QString& key)
{
    try {
        return store.getString(key);
    } catch (const KeyValueStore::TypeError&) {
        return std::nullopt;
    }
}

/// A put-off version stays put off for three days from when the user put it
/// off; a time far ahead (a clock set back a long way, a damaged value)
/// holds nothing. Overflow-free for any stored value.
bool dismissalHolds(qint64 dismissedAt, qint64 nowMs)
{
    // Zero is what run() passes for a missing time. The constant is added to or taken from the
    // clock, not from the stored value, so an extreme stored value cannot overflow. With nowMs at
    // 1,000,000,000 the accepted times run from 740,800,000 to 1,259,200,000, both included.
    return dismissedAt != 0 && dismissedAt >= nowMs - AutoUpdateCheck::kDismissalMs
        && dismissedAt <= nowMs + AutoUpdateCheck::kDismissalMs;
}

} // namespace

AutoUpdateCheck::AutoUpdateCheck(Deps deps)
    : m_deps(std::move(deps))
{ }

qint64 AutoUpdateCheck::now() const
{
    return m_deps.nowMs ? m_deps.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void AutoUpdateCheck::print(const QString& line) const
{
    if (m_deps.print)
        m_deps.print(line);
    else
        qDebug().noquote() << line;
}

void AutoUpdateCheck::check()
{
    if (m_running) {
        print(QStringLiteral("[Application] 更新检查/弹窗进行中，本轮结束后再查一次"));
        // A flag, not a count: several requests during one flow lead to a single further check.
        m_recheckPending = true;
        return;
    }
    // Set before the coroutine starts, because run() can finish inside this call; setting it
    // afterwards would undo the reset in release() and block later checks.
    m_running = true;
    detachTask(run());
}

void AutoUpdateCheck::release()
{
    // Both flags are cleared before check() is called: with m_running still set it would only mark
    // another request, and a pending flag left standing would make each flow start the next.
    m_running = false;
    if (m_recheckPending) {
        m_recheckPending = false;
        check();
    }
}

QCoro::Task<> AutoUpdateCheck::run()
{
    // Tells who calls release(): run() itself, or the dialog's flow once that has started.
    bool dialogShown = false;
    try {
        UpdateCheckPort* port = &m_deps.port;
        // Without a store nothing is checked, as there would be no way to throttle; run() goes
        // straight to release().
        KeyValueStore* store = m_deps.store.get();
        if (store) {
            qint64 last = storedInt(*store, kLastAtKey).value_or(0);
            const qint64 start = now();
            if (last > start) {
                print(QStringLiteral("[Application] 上次检查时间在未来(时钟跳变?),重置节流"));
                store->remove(kLastAtKey);
                last = 0;
            }
            QString signature = port->autoCheckSignature();
            const QString storedSignature = storedText(*store, kSignatureKey).value_or(QString());
            if (shouldSkipAutoCheck(signature, last, start, storedSignature, kThrottleMs)) {
                print(QStringLiteral(
                          "[Application] 节流窗口(%1h)内已按同一份更新配置检查过 (lastAt=%2)，跳过本次自动检查")
                          .arg(kThrottleMs / 3'600'000)
                          .arg(last));
            } else {
                print(QStringLiteral("[Application] 开始自动检查更新..."));
                // This object may be destroyed during the wait. The owner-gone exception then
                // leaves through the catch below, which rethrows it before touching a member.
                co_await carryFlow(m_owner, port->checkForUpdates());
                const UpdateCheckState state = port->state();
                // Taken anew after the wait, so the throttle counts from the end of the check and
                // not from its start.
                const qint64 checked = now();
                if (!state.failureReason) {
                    store->setInt(kLastAtKey, checked);
                    // A signature that was empty before the check is asked for once more; one
                    // already present is stored as it stood when the check began.
                    if (signature.isEmpty())
                        signature = port->autoCheckSignature();
                    store->setString(kSignatureKey, signature);
                } else {
                    // Due again in half an hour while the update information
                    // stays the same.
                    store->setInt(kLastAtKey, checked - kFailureBackdateMs);
                }
                const QString dismissedVersion = storedText(*store, kDismissedVersionKey).value_or(QString());
                const qint64 dismissedAt = storedInt(*store, kDismissedAtKey).value_or(0);
                if (!state.hasUpdate) {
                    print(state.failureReason ? QStringLiteral("[Application] 自动检查失败 (%1)，不打扰用户")
                                                    .arg(failureText(*state.failureReason))
                                              : QStringLiteral("[Application] 已是最新版本"));
                } else if (!state.forceUpdate && dismissalHolds(dismissedAt, checked) && !dismissedVersion.isEmpty()
                           && dismissedVersion == state.latestVersion) {
                    print(QStringLiteral("[Application] 用户已 dismiss v%1，跳过自动弹窗")
                              .arg(state.latestVersion.value_or(QString())));
                } else if (port->canShowDialog()) {
                    print(QStringLiteral("[Application] 发现新版本 v%1，显示更新弹窗")
                              .arg(state.latestVersion.value_or(QString())));
                    // From here the dialog's flow owns the release; if run() released too, a
                    // second check could start while the dialog is open. The lambda takes its
                    // values as parameters because a coroutine copies those into its frame, while
                    // captures would vanish with the temporary lambda.
                    dialogShown = true;
                    // The flow ends when the dialog closes.
                    detachTask([](AutoUpdateCheck* self, OwnerWatch owner, UpdateCheckPort* port,
                                  UpdateCheckState state) -> QCoro::Task<> {
                        try {
                            co_await carryFlow(owner, port->showUpdateDialog(state, !state.forceUpdate));
                        } catch (...) {
                            // With the owner gone self dangles, so this must come before the print
                            // and the release.
                            if (isOwnerGone(std::current_exception()))
                                throw;
                            self->print(QStringLiteral("[Application] 自动更新检查异常: ")
                                        + exceptionText(std::current_exception()));
                        }
                        // Reached after a normal close and after a logged failure alike.
                        self->release();
                    }(this, m_owner.watch(), port, state));
                }
            }
        }
    } catch (...) {
        // A check that throws gets here without writing a time, unlike one that reports a
        // failureReason.
        if (isOwnerGone(std::current_exception()))
            throw;
        print(QStringLiteral("[Application] 自动更新检查异常: ") + exceptionText(std::current_exception()));
    }
    if (!dialogShown)
        release();
}

} // namespace kestivo
