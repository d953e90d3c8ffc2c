/*
 * Turns the panel's ticket list into display rows and opens tickets from it. show() rebuilds the
 * rows whenever a list arrives, and dataFace() then depends on whether there are any. Leaving a
 * ticket or creating one calls refresh(), guarded by a QPointer because the page may be gone by
 * then.
 */
#include "views/usercentre/ticket_page_model.h"

#include "common/decimal_digits.h"
#include "usercentre/ticket_labels.h"

namespace kestivo {

TicketPageModel::TicketPageModel(TicketPageDeps deps, QObject* parent)
    : PanelValuePage(parent)
    , m_deps(std::move(deps))
{
    // The clock must be in place before showPanelValue(), as show() calls it.
    if (!m_deps.now)
        m_deps.now = &DateTime::now;
    showPanelValue<TicketList>(m_deps.tickets, [this](const TicketList& list) { show(list); });
}

QString TicketPageModel::dataFace() const
{
    return m_rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

void TicketPageModel::openTicket(const QString& id)
{
    if (const std::optional<qint64> ticketId = parseDecimalDigits(id.toLatin1()))
        detachTask(openSteps(*ticketId));
}

QCoro::Task<> TicketPageModel::openSteps(qint64 id)
{
    const QPointer<TicketPageModel> self(this);
    // A copy in the coroutine's frame, so the callable outlives the page if that is destroyed
    // during the wait.
    const auto open = m_deps.openTicket;
    co_await open(id);
    // The ticket may have been answered or closed meanwhile.
    if (self)
        self->refresh();
}

void TicketPageModel::newTicket()
{
    // The sheet may hold this callback longer than the page lives, hence the QPointer instead of a
    // bare this.
    const QPointer<TicketPageModel> self(this);
    m_deps.openNewTicket([self] {
        if (self)
            self->refresh();
    });
}

void TicketPageModel::show(const TicketList& tickets)
{
    const AppLocalizations& texts = appLocalizations();
    const DateTime now = m_deps.now();
    // The rows are replaced, not merged; without the clear a refresh would list each ticket twice.
    m_rows.clear();
    for (const auto& ticket : tickets) {
        const usercentre::TicketChip status = usercentre::ticketStatusLabel(ticket.status, ticket.replyStatus);
        const usercentre::TicketChip priority = usercentre::ticketPriorityLabel(ticket.level);
        // The id travels as text and openTicket() parses it back: 9007199254740993 as a QML number
        // would turn into 9007199254740992, another ticket.
        m_rows.append(
            QVariantMap { { QStringLiteral("id"), QString::number(ticket.id) },
                          { QStringLiteral("subject"), ticket.subject },
                          { QStringLiteral("status"), texts.text(status.key) },
                          { QStringLiteral("statusTone"), status.tone },
                          { QStringLiteral("priority"), texts.text(priority.key) },
                          { QStringLiteral("priorityTone"), priority.tone },
                          { QStringLiteral("time"), usercentre::ticketRelativeTime(ticket.updatedAt, now) } });
    }
}

} // namespace kestivo
