/*
 * Rotates through notice titles with two chained timers: one holds a title in place, the next
 * lasts for its slide-out, and then the index moves on and the cycle starts again. sync() copies
 * the titles from the notice store and restarts the cycle when they change. Visibility changes
 * also restart or stop it, so a title gets a full period after each of them.
 */
#include "views/home/notice_banner_model.h"

#include "account/providers/notice_notifier.h"
#include "common/async/detached_task.h"
#include "views/home/notice_content.h"
#include "views/home/notice_dialog_model.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

NoticeBannerModel::NoticeBannerModel(NoticeBannerDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.openDialog) {
        auto store = m_deps.store;
        // Captures the store itself rather than this, so the default opener does not depend on the
        // model's lifetime.
        m_deps.openDialog = [store](QList<account::DomainNotice> notices, int index) {
            NoticeDialogOptions options;
            options.initialIndex = index;
            options.onPageChanged = [](int) {};
            return showNoticeDialog(store, std::move(notices), std::move(options));
        };
    }
    if (m_deps.store)
        m_watch = reactive::watch(m_deps.store->node(), [this](const auto&, const auto&) { sync(); });
    sync();
}

NoticeBannerModel::~NoticeBannerModel()
{
    // Both callbacks use this and must not run after destruction.
    if (m_tick)
        m_tick->cancel();
    if (m_advance)
        m_advance->cancel();
}

// Two parabolas meeting at the middle: 0.25 gives 0.125 and 0.75 gives 0.875. Input outside 0 to 1
// is clamped.
qreal NoticeBannerModel::slideEase(qreal progress) const
{
    const qreal p = std::clamp(progress, 0.0, 1.0);
    return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
}

// Inverse of slideEase(), half by half: 0.125 gives sqrt(0.0625) = 0.25.
qreal NoticeBannerModel::slideProgressAt(qreal travelled) const
{
    const qreal t = std::clamp(travelled, 0.0, 1.0);
    return t < 0.5 ? std::sqrt(t / 2) : 1 - std::sqrt((1 - t) / 2);
}

QString NoticeBannerModel::title() const
{
    return m_titles.isEmpty() ? QString() : m_titles[index()];
}

void NoticeBannerModel::sync()
{
    const account::NoticeState& state = m_deps.store->state();
    QStringList titles;
    if (!state.isLoading) {
        for (const auto& notice : state.visibleForBanner())
            titles.append(noticeTitleText(notice.title));
    }
    const bool shown = !titles.isEmpty();
    // A store change that leaves the titles alike must not restart the running period.
    if (titles == m_titles && shown == m_shown)
        return;
    m_titles = titles;
    m_shown = shown;
    // A slide-out cut short by new notices does not move the index on: the
    // title at the same index comes back in.
    const bool wasLeaving = m_leaving;
    // Clears m_leaving, which is why its old value was saved first for the signal below.
    stopLeaving();
    Q_EMIT changed();
    if (wasLeaving)
        Q_EMIT leavingChanged();
    restartRotation();
}

void NoticeBannerModel::restartRotation()
{
    if (m_tick)
        m_tick->cancel();
    m_tick.reset();
    // A single title has nothing to rotate to, and off screen no timer is left running.
    if (m_titles.size() < 2 || !m_onScreen)
        return;
    // Counted from the slide-in, as each change restarts it.
    m_tick = m_deps.scheduler->callAfter(kRotation, [this] {
        m_tick.reset();
        m_leaving = true;
        Q_EMIT leavingChanged();
        m_advance = m_deps.scheduler->callAfter(kSlide, [this] { advance(); });
    });
}

void NoticeBannerModel::stopLeaving()
{
    if (m_advance)
        m_advance->cancel();
    m_advance.reset();
    m_leaving = false;
}

void NoticeBannerModel::advance()
{
    if (!m_leaving)
        return;
    stopLeaving();
    if (!m_titles.isEmpty())
        m_index = (m_index + 1) % int(m_titles.size());
    Q_EMIT changed();
    Q_EMIT leavingChanged();
    restartRotation();
}

void NoticeBannerModel::setOnScreen(bool onScreen)
{
    if (m_onScreen == onScreen)
        return;
    // Set before advance() or restartRotation(), which read it to decide whether to start a timer.
    m_onScreen = onScreen;
    Q_EMIT onScreenChanged();
    // A title on its way out is not left hidden: the next one comes now.
    if (m_leaving)
        advance();
    else
        restartRotation();
}

void NoticeBannerModel::start()
{
    if (m_deps.store)
        detachTask(m_deps.store->fetchNotices());
}

void NoticeBannerModel::dismiss()
{
    // Asks the store again rather than the copied titles, since the notice's id is needed; with
    // several notices nothing is closed.
    const auto visible = m_deps.store->state().visibleForBanner();
    if (visible.size() != 1)
        return;
    detachTask(m_deps.store->dismissBanner(visible.first().id));
}

void NoticeBannerModel::openNotices()
{
    const auto visible = m_deps.store->state().visibleForBanner();
    if (visible.isEmpty())
        return;
    detachTask(m_deps.openDialog(visible, index()));
}

} // namespace kestivo
