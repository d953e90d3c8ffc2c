#pragma once

// My Tickets: the user's support tickets in the panel's order, one card
// each with its status, priority and age; a ticket opens its conversation,
// and the list reads again when that is left or a new ticket was made.

#include "boardsdk/ticket_api.h"
#include "common/required.h"
#include "views/usercentre/panel_value_page.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

using TicketList = QList<boardsdk::TicketModel>;

struct TicketPageDeps {
    PanelValueDeps<TicketList> tickets;
    /// Opens the conversation; done when the user left it.
    Required<QCoro::Task<>(qint64 ticketId)> openTicket;
    /// Opens the new-ticket sheet with what it runs after creating one.
    Required<void(std::function<void()> onCreated)> openNewTicket;
    // optional: the system clock when empty (tests fix the hour)
    std::function<DateTime()> now = {};
};

/// Its face: "loading", "failed", "empty" or "list".
class TicketPageModel : public kestivo::PanelValuePage {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// One map a ticket: id, subject, status, statusTone, priority,
    /// priorityTone, time.
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed FINAL)

public:
    explicit TicketPageModel(TicketPageDeps deps, QObject* parent = nullptr);

    QVariantList tickets() const { return m_rows; }

    /// The card's id as the text it was given (a real number in QML would
    /// lose ids past 2^53); anything but whole decimal digits opens nothing.
    Q_INVOKABLE void openTicket(const QString& id);
    Q_INVOKABLE void newTicket();
    /// Opening a ticket, awaited by tests.
    QCoro::Task<> openSteps(qint64 id);

protected:
    QString dataFace() const override;

private:
    void show(const TicketList& tickets);

    TicketPageDeps m_deps;
    QVariantList m_rows;
};

} // namespace kestivo
