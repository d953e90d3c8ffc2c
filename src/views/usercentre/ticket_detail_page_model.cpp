/*
 * Turns one ticket into the texts, flags and message rows its page shows, and runs the two actions
 * that change it, replying and closing. Data arrives through showPanelValue() and show(), at first
 * and after a refresh() that follows a reply or a close. Both actions are coroutines that may
 * outlive the page, so they work on a copy of the dependencies and check a QPointer after waiting.
 * Finished image uploads reach the reply as an appended line of text.
 */
#include "views/usercentre/ticket_detail_page_model.h"

#include "common/html_sanitizer.h"
#include "common/markdown_html.h"
#include "usercentre/ticket_labels.h"
#include "views/home/notice_content.h"

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

// The body is capped before the Markdown test and the conversion, so both work on bounded input. A
// plain message leaves html and images empty; a Markdown one still carries its source in text.
QVariantMap messageRow(const boardsdk::TicketMessageModel& message, const DateTime& now)
{
    // Panel text: its length bounds the layout's work.
    const QString body = cappedNoticeText(message.message, kMaxNoticeContentLength);
    QString html;
    QStringList images;
    if (usercentre::isMarkdownMessage(body)) {
        // Raw HTML in the Markdown passes the filter like any panel HTML;
        // the pictures are drawn apart, through the image cache.
        const HtmlWithoutImages filtered = sanitizeUntrustedHtmlImagesApart(noticeMarkdownToHtml(body));
        html = filtered.html;
        images = webImagesOnly(filtered.imageSources);
    }
    return { { QStringLiteral("own"), message.isMe },
             { QStringLiteral("text"), body },
             { QStringLiteral("html"), html },
             { QStringLiteral("images"), images },
             { QStringLiteral("time"), usercentre::ticketMessageTime(message.createdAt, now) } };
}

} // namespace

// m_attach is built from m_deps, not from the moved-out deps, so m_deps must stay declared before
// it. The parent passed to it deletes it with the page.
TicketDetailPageModel::TicketDetailPageModel(TicketDetailDeps deps, QObject* parent)
    : PanelValuePage(parent)
    , m_deps(std::move(deps))
    , m_attach(new TicketImageAttach(m_deps.images, this))
{
    // Set before showPanelValue() because show() calls it, and calling an empty std::function
    // throws.
    if (!m_deps.now)
        m_deps.now = &DateTime::now;
    connect(m_attach, &TicketImageAttach::uploaded, this, [this](const QString& url) {
        // Read and replaced in one step: what was typed meanwhile stays.
        setReplyText(usercentre::withImageLineAppended(m_replyText, url));
        Q_EMIT caretToEnd();
    });
    showPanelValue<boardsdk::TicketDetailModel>(m_deps.ticket,
                                                [this](const boardsdk::TicketDetailModel& ticket) { show(ticket); });
}

QString TicketDetailPageModel::dataFace() const
{
    return QStringLiteral("ticket");
}

void TicketDetailPageModel::setReplyText(const QString& text)
{
    if (m_replyText == text)
        return;
    m_replyText = text;
    Q_EMIT replyTextChanged();
}

void TicketDetailPageModel::openLink(const QString& url)
{
    m_deps.openLink(url);
}

// One way only: once shown, the pictures stay shown for the life of this model.
void TicketDetailPageModel::showImages()
{
    if (m_imagesShown)
        return;
    m_imagesShown = true;
    Q_EMIT imagesShownChanged();
}

void TicketDetailPageModel::sendReply()
{
    detachTask(sendSteps());
}

QCoro::Task<> TicketDetailPageModel::sendSteps()
{
    // A reply of blanks alone counts as empty and sends nothing.
    const QString message = m_replyText.trimmed();
    if (message.isEmpty() || m_waitingForStaff || m_sending)
        co_return;
    // Copied into the coroutine's frame: m_deps goes away with the page, while the calls below may
    // still be running.
    const TicketDetailDeps deps = m_deps;
    const QPointer<TicketDetailPageModel> self(this);
    // Set before the first co_await, so a second tap during the request stops at the check above.
    m_sending = true;
    Q_EMIT changed();
    Q_EMIT scrollToEnd();
    try {
        co_await deps.ensureReady();
        const bool sent = co_await deps.reply(deps.ticketId, message);
        if (!self)
            co_return;
        if (sent) {
            // Only an accepted reply clears the text; a refusal or an exception leaves it for
            // another try.
            self->setReplyText(QString());
            self->refresh();
        } else {
            deps.toast(text("replyFailedRetry"), ToastKind::error);
        }
    } catch (...) {
        if (!self)
            co_return;
        deps.toast(text("replyFailed") + QStringLiteral(": ") + humanizeError(std::current_exception()),
                   ToastKind::error);
    }
    // Success, refusal and exception all meet here; without the reset no further reply could be
    // sent.
    if (self) {
        self->m_sending = false;
        Q_EMIT self->changed();
        Q_EMIT self->scrollToEnd();
    }
}

void TicketDetailPageModel::closeTicket()
{
    detachTask(closeSteps());
}

QCoro::Task<> TicketDetailPageModel::closeSteps()
{
    const TicketDetailDeps deps = m_deps;
    const QPointer<TicketDetailPageModel> self(this);
    const std::optional<bool> confirmed = co_await deps.confirmClose();
    // An optional without a value differs from true as well, so a dismissed dialog counts as a no.
    if (confirmed != true || !self)
        co_return;
    try {
        co_await deps.ensureReady();
        const bool closedNow = co_await deps.close(deps.ticketId);
        if (!self || !closedNow)
            co_return;
        // Kept apart from m_closedOnPanel, which show() overwrites: closed() is true at once,
        // whatever the refresh brings.
        self->m_closedHere = true;
        Q_EMIT self->changed();
        self->refresh();
        deps.toast(text("ticketClosedDone"), ToastKind::success);
    } catch (...) {
        if (!self)
            co_return;
        deps.toast(text("operationFailed") + QStringLiteral(": ") + humanizeError(std::current_exception()),
                   ToastKind::error);
    }
}

void TicketDetailPageModel::show(const boardsdk::TicketDetailModel& ticket)
{
    const usercentre::TicketChip status = usercentre::ticketStatusLabel(ticket.status, ticket.replyStatus);
    m_subject = ticket.subject;
    m_number = QStringLiteral("#") + QString::number(ticket.id);
    m_status = appLocalizations().text(status.key);
    m_statusTone = status.tone;
    m_created = usercentre::ticketDateText(ticket.createdAt);
    m_closedOnPanel = ticket.status == 1;
    // Only the last message decides, so the list must be in time order; a ticket without messages
    // passes no value rather than false.
    m_waitingForStaff = usercentre::replyWaitsForStaff(
        ticket.messages.isEmpty() ? std::nullopt : std::optional(ticket.messages.last().isMe));
    // Read once, so that all rows are measured against the same moment.
    const DateTime now = m_deps.now();
    m_messages.clear();
    for (const auto& message : ticket.messages)
        m_messages.append(messageRow(message, now));
    Q_EMIT scrollToEnd();
}

} // namespace kestivo
