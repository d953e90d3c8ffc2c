#pragma once

// One ticket's conversation: its header, the messages of both sides (a
// message holding an image line is drawn as filtered Markdown with its
// pictures), and at the bottom either the reply bar or, once the ticket is
// closed, the closed bar. A reply that fails keeps its text.

#include "boardsdk/ticket_api.h"
#include "common/required.h"
#include "views/usercentre/panel_value_page.h"
#include "views/usercentre/ticket_image_attach.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct TicketDetailDeps {
    qint64 ticketId = 0;
    PanelValueDeps<boardsdk::TicketDetailModel> ticket;
    Required<QCoro::Task<>()> ensureReady;
    Required<QCoro::Task<bool>(qint64 id, QString message)> reply;
    Required<QCoro::Task<bool>(qint64 id)> close;
    /// True confirmed; false or none keeps the ticket open.
    Required<QCoro::Task<std::optional<bool>>()> confirmClose;
    Required<void(QString text, ToastKind kind)> toast;
    /// Opens a tapped link in the browser when it is safe to.
    Required<void(QString url)> openLink;
    ImageAttachDeps images;
    // optional: the system clock when empty (tests fix the hour)
    std::function<DateTime()> now = {};
};

/// Its face: "loading", "failed" or "ticket".
class TicketDetailPageModel : public kestivo::PanelValuePage {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString subject READ subject NOTIFY changed FINAL)
    Q_PROPERTY(QString number READ number NOTIFY changed FINAL)
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed FINAL)
    Q_PROPERTY(QString created READ created NOTIFY changed FINAL)
    /// One map a message: own, text (plain), html (rich, empty for plain
    /// messages), images (addresses), time.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed FINAL)
    /// The messages' pictures are fetched only once the user asks for them:
    /// their addresses are the panel's and point anywhere.
    Q_PROPERTY(bool imagesShown READ imagesShown NOTIFY imagesShownChanged FINAL)
    /// Closed on the panel or on this page.
    Q_PROPERTY(bool closed READ closed NOTIFY changed FINAL)
    Q_PROPERTY(bool sending READ sending NOTIFY changed FINAL)
    /// The last message is the user's own: a reply waits until the staff
    /// have answered, as the panel would refuse it.
    Q_PROPERTY(bool waitingForStaff READ waitingForStaff NOTIFY changed FINAL)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged FINAL)
    Q_PROPERTY(kestivo::TicketImageAttach* attach READ attach CONSTANT FINAL)

public:
    explicit TicketDetailPageModel(TicketDetailDeps deps, QObject* parent = nullptr);

    QString subject() const { return m_subject; }
    QString number() const { return m_number; }
    QString status() const { return m_status; }
    QString statusTone() const { return m_statusTone; }
    QString created() const { return m_created; }
    QVariantList messages() const { return m_messages; }
    bool imagesShown() const { return m_imagesShown; }
    bool closed() const { return m_closedHere || m_closedOnPanel; }
    bool sending() const { return m_sending; }
    bool waitingForStaff() const { return m_waitingForStaff; }
    QString replyText() const { return m_replyText; }
    void setReplyText(const QString& text);
    TicketImageAttach* attach() const { return m_attach; }

    Q_INVOKABLE void sendReply();
    Q_INVOKABLE void closeTicket();
    Q_INVOKABLE void openLink(const QString& url);
    Q_INVOKABLE void showImages();
    /// The flows, awaited by tests.
    QCoro::Task<> sendSteps();
    QCoro::Task<> closeSteps();

Q_SIGNALS:
    void replyTextChanged();
    void imagesShownChanged();
    /// The conversation scrolls to its last message.
    void scrollToEnd();
    /// The reply field's caret goes to the end of its text.
    void caretToEnd();

protected:
    QString dataFace() const override;

private:
    void show(const boardsdk::TicketDetailModel& ticket);

    TicketDetailDeps m_deps;
    QString m_subject;
    QString m_number;
    QString m_status;
    QString m_statusTone;
    QString m_created;
    QVariantList m_messages;
    bool m_closedOnPanel = false;
    bool m_closedHere = false;
    bool m_imagesShown = false;
    bool m_sending = false;
    bool m_waitingForStaff = false;
    QString m_replyText;
    TicketImageAttach* m_attach;
};

} // namespace kestivo
