/*
 * Remembers across an application update that the client was connected. markIfConnected stores the
 * version and time before the installer runs; consume takes the marker out at the next start and
 * lets shouldResumeAfterUpdate judge it.
 */
#include "app/controller/update_resume.h"

#include "common/log/ignored_failure.h"
#include "state/preferences.h"

namespace kestivo {

namespace {
constexpr qint64 kResumeWindowMs = 6LL * 60 * 60 * 1000;
}

UpdateResume::UpdateResume(Preferences* preferences, std::function<QDateTime()> now)
    : m_preferences(preferences)
    , m_now(std::move(now))
{ }

Preferences& UpdateResume::preferences() const
{
    return m_preferences ? *m_preferences : kestivo::preferences();
}

QCoro::Task<> UpdateResume::markIfConnected(bool connected, QString version)
{
    if (!connected || version.isEmpty())
        co_return;
    try {
        co_await preferences().setStringValue(kKey,
                                              version + QLatin1Char('|') + QString::number(now().toMSecsSinceEpoch()));
    } catch (...) {
        logIgnoredFailure(u"update");
    }
}

QCoro::Task<bool> UpdateResume::consume(QString currentVersion)
{
    try {
        const auto stored = co_await preferences().getStringValue(kKey);
        if (!stored)
            co_return false;
        // Removed before it is judged, so a marker counts once whatever the answer. If the removal
        // fails, the catch answers false.
        co_await preferences().removeValue(kKey);
        co_return shouldResumeAfterUpdate(*stored, currentVersion, now());
    } catch (...) {
        co_return false;
    }
}

bool shouldResumeAfterUpdate(const QString& stored, const QString& currentVersion, const QDateTime& now)
{
    // The last bar splits the text, so a version may contain one itself. No bar gives -1 and an
    // empty version 0; both are turned down.
    const qsizetype bar = stored.lastIndexOf(QLatin1Char('|'));
    if (bar <= 0)
        return false;
    const QString version = stored.left(bar);
    bool ok = false;
    const qint64 writtenMs = stored.mid(bar + 1).toLongLong(&ok);
    if (!ok || version.isEmpty() || currentVersion.isEmpty())
        return false;
    // Compared without subtracting the stored time: a corrupt one far from
    // now must not overflow.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A time in the future, as after the clock was set back, does not count; exactly 6 hours old
    // still does.
    if (writtenMs > nowMs || writtenMs < nowMs - kResumeWindowMs)
        return false;
    // The same version means the update did not take place.
    return version != currentVersion;
}

} // namespace kestivo
