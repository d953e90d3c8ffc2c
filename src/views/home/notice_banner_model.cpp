#include "views/home/notice_banner_model.h"

#include "account/providers/notice_notifier.h"
#include "common/async/detached_task.h"
#include "views/home/notice_content.h"
#include "views/home/notice_dialog_model.h"

namespace kestivo {

NoticeBannerModel::NoticeBannerModel(NoticeBannerDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.openDialog) {
        auto store = m_deps.store;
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
    if (m_tick)
        m_tick->cancel();
    if (m_advance)
        m_advance->cancel();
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
    if (titles == m_titles && shown == m_shown)
        return;
    m_titles = titles;
    m_shown = shown;
    Q_EMIT changed();
    restartRotation();
}

void NoticeBannerModel::restartRotation()
{
    if (m_tick)
        m_tick->cancel();
    m_tick.reset();
    // A title on its way out is not left hidden: the next one comes now.
    if (m_leaving)
        advance();
    if (m_titles.size() < 2 || !m_onScreen)
        return;
    scheduleTick();
}

void NoticeBannerModel::scheduleTick()
{
    // The period runs from tick to tick, so each slide-out starts 4 s after
    // the one before.
    m_tick = m_deps.scheduler->callAfter(kRotation, [this] {
        if (m_titles.size() < 2 || !m_onScreen)
            return;
        m_leaving = true;
        Q_EMIT leavingChanged();
        m_advance = m_deps.scheduler->callAfter(kSlide, [this] { advance(); });
        scheduleTick();
    });
}

void NoticeBannerModel::advance()
{
    if (m_advance)
        m_advance->cancel();
    m_advance.reset();
    if (!m_leaving)
        return;
    m_leaving = false;
    if (!m_titles.isEmpty())
        m_index = (m_index + 1) % int(m_titles.size());
    Q_EMIT changed();
    Q_EMIT leavingChanged();
}

void NoticeBannerModel::setOnScreen(bool onScreen)
{
    if (m_onScreen == onScreen)
        return;
    m_onScreen = onScreen;
    Q_EMIT onScreenChanged();
    restartRotation();
}

void NoticeBannerModel::start()
{
    if (m_deps.store)
        detachTask(m_deps.store->fetchNotices());
}

void NoticeBannerModel::dismiss()
{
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
