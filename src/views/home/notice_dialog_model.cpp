/*
 * Drives the notice dialog: it renders the notices into page maps for QML, tracks the page and the
 * footer's choices, and writes those choices to the store when the dialog ends. showNoticeDialog
 * creates the model, waits for the dialog and then calls confirm(), which the footer's button may
 * already have called. Link launches and store writes run as detached tasks, so the dialog does
 * not wait for them.
 */
#include "views/home/notice_dialog_model.h"

#include "account/providers/notice_notifier.h"
#include "common/async/detached_task.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "desktop/web_view_environment.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_toast.h"
#include "views/home/notice_content.h"

#include <QPointer>

namespace kestivo {

namespace {

// A free coroutine with its own copies of the address and the opener, since the model may be
// destroyed while the launch is pending. The guarded pointer is then null and no toast appears. An
// exception counts as a link that did not open.
QCoro::Task<> openOutside(QPointer<NoticeDialogModel> dialog, QString address, std::function<bool(const QUrl&)> opener)
{
    bool opened = false;
    try {
        opened = co_await launchExternalSafely(address, opener);
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened && dialog)
        ZuviToast::error(localizedText(msg::openLinkFailed));
}

} // namespace

NoticeDialogModel::NoticeDialogModel(std::shared_ptr<account::NoticeNotifier> store,
                                     QList<account::DomainNotice> notices, NoticeDialogOptions options, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_notices(std::move(notices))
    , m_options(std::move(options))
{
    // The empty list is handled apart because std::clamp is undefined when the upper bound, here
    // -1, lies below the lower. With three notices an initialIndex of 7 becomes 2.
    m_currentIndex = m_notices.isEmpty() ? 0 : std::clamp(m_options.initialIndex, 0, int(m_notices.size()) - 1);
    render();
    // The style sheets follow the theme while the dialog is open.
    connect(Theme::instance(), &Theme::changed, this, &NoticeDialogModel::render);
}

// Renders the whole list again on each theme change, as the colours are written into the html.
// Order and count stay those of m_notices, so the current index remains valid.
void NoticeDialogModel::render()
{
    const ColorScheme& scheme = Theme::instance()->scheme();
    QVariantList pages;
    for (const auto& notice : m_notices) {
        const RenderedNotice content = renderNoticeContent(notice.content, scheme);
        pages.append(QVariantMap {
            { QStringLiteral("id"), notice.id },
            { QStringLiteral("title"), cappedNoticeText(notice.title, kMaxNoticeTitleLength) },
            { QStringLiteral("time"), formatNoticeTime(notice.createdAt.toQDateTime()) },
            { QStringLiteral("html"), content.html },
            { QStringLiteral("images"), content.images },
        });
    }
    m_pages = std::move(pages);
    Q_EMIT pagesChanged();
}

// previous() and next() rely on the range check: at index 0, previous() passes -1 and nothing
// happens, so paging stops at the ends instead of wrapping.
void NoticeDialogModel::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
    if (m_options.onPageChanged)
        m_options.onPageChanged(index);
}

void NoticeDialogModel::setDontShowAgain(bool value)
{
    if (value == m_dontShowAgain)
        return;
    m_dontShowAgain = value;
    Q_EMIT choicesChanged();
}

void NoticeDialogModel::setSuppressToday(bool value)
{
    if (value == m_suppressToday)
        return;
    m_suppressToday = value;
    Q_EMIT choicesChanged();
}

void NoticeDialogModel::showImages()
{
    if (m_imagesShown)
        return;
    m_imagesShown = true;
    Q_EMIT imagesShownChanged();
}

void NoticeDialogModel::openLink(const QString& address)
{
    if (address.trimmed().isEmpty())
        return;
    detachTask(openOutside(QPointer<NoticeDialogModel>(this), address, m_options.opener));
}

void NoticeDialogModel::confirm()
{
    if (!m_store || m_applied)
        return;
    m_applied = true;
    // The stored writes are not waited for; the state changes at once.
    if (m_suppressToday)
        detachTask(m_store->suppressAutoPopupForToday());
    // An id of -1 stands for an empty list, and the test for a positive id below then skips the
    // dismissal.
    const qint64 id = m_notices.isEmpty() ? -1 : m_notices[m_currentIndex].id;
    if (m_dontShowAgain && id > 0)
        detachTask(m_store->dismissPopupForever(id));
}

QCoro::Task<> showNoticeDialog(std::shared_ptr<account::NoticeNotifier> store, QList<account::DomainNotice> notices,
                               NoticeDialogOptions options)
{
    if (notices.isEmpty())
        co_return;
    auto* model = new NoticeDialogModel(std::move(store), std::move(notices), std::move(options));
    const QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/views/home/NoticeDetailDialog.qml"));
    // Every notice dialog (the bell, the banner, the start-up pop-up) opens
    // over the home.
    const DialogOptions overHome { .overHome = true };
    // The model may be gone once the await ends; a plain pointer would dangle there.
    const QPointer<NoticeDialogModel> shown(model);
    co_await DialogService::instance()->showCommonDialog(component, model, overHome);
    // The ticks the footer showed count however the dialog went: its
    // button, the close button, Esc or a tap beside it.
    if (shown)
        shown->confirm();
}

} // namespace kestivo
