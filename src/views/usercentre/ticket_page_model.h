#pragma once

// My Tickets: the user's support tickets in the panel's order, one card
// each with its status, priority and age; a ticket opens its conversation,
// and the list reads again when that is left or a new ticket was made.

#include "boardsdk/ticket_api.h"
#include "views/usercentre/panel_value_view.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

using TicketList = QList<boardsdk::TicketModel>;

struct TicketPageDeps {
    PanelValueDeps<TicketList> tickets;
    /// Opens the conversation; done when the user left it.
    std::function<QCoro::Task<>(qint64 ticketId)> openTicket;
    /// Opens the new-ticket sheet with what it runs after creating one.
    std::function<void(std::function<void()> onCreated)> openNewTicket;
    /// Null: the system clock.
    std::function<DateTime()> now;
};

class TicketPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// "loading", "failed", "empty" or "list".
    Q_PROPERTY(QString face READ face NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(bool stale READ stale NOTIFY changed FINAL)
    /// One map a ticket: id, subject, status, statusTone, priority,
    /// priorityTone, time.
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    explicit TicketPageModel(TicketPageDeps deps, QObject* parent = nullptr);

    QString face() const;
    bool loading() const { return m_view->loading(); }
    bool stale() const { return m_view->stale(); }
    QVariantList tickets() const { return m_rows; }
    LoadFailedModel* loadFailed() const { return m_view->loadFailed(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openTicket(qint64 id);
    Q_INVOKABLE void newTicket();
    /// Opening a ticket, awaited by tests.
    QCoro::Task<> openSteps(qint64 id);

Q_SIGNALS:
    void changed();

private:
    void show(const TicketList& tickets);

    TicketPageDeps m_deps;
    QVariantList m_rows;
    std::unique_ptr<PanelValueView<TicketList>> m_view;
};

} // namespace kestivo
