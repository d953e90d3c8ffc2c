#pragma once

// The new-ticket sheet: a title, a description, a priority and screenshots
// sent to the image host at once, whose addresses the ticket's text carries
// as image lines. Only a created ticket closes the sheet; every failure
// keeps what the user typed.

#include "common/required.h"
#include "ui/zuvi_toast.h"
#include "views/usercentre/ticket_image_attach.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct CreateTicketDeps {
    Required<QCoro::Task<>()> ensureReady;
    /// True once the panel accepted the ticket.
    Required<QCoro::Task<bool>(QString subject, QString message, int level)> create;
    /// Called once after the panel accepted, before the sheet closes.
    Required<void()> onCreated;
    Required<void()> close;
    Required<void(QString text, ToastKind kind)> toast;
    ImageAttachDeps images;
};

class CreateTicketSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the ticket page")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed FINAL)
    /// 0 low, 1 medium, 2 high.
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY changed FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed FINAL)
    /// In upload order; the same address may come twice.
    Q_PROPERTY(QStringList imageUrls READ imageUrls NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::TicketImageAttach* attach READ attach CONSTANT FINAL)

public:
    explicit CreateTicketSheetModel(CreateTicketDeps deps, QObject* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString content() const { return m_content; }
    void setContent(const QString& content);
    int priority() const { return m_priority; }
    void setPriority(int priority);
    bool submitting() const { return m_submitting; }
    QStringList imageUrls() const { return m_imageUrls; }
    TicketImageAttach* attach() const { return m_attach; }

    /// Forgets one address; the picture stays on the host.
    Q_INVOKABLE void removeImage(int index);
    Q_INVOKABLE void submitNow();
    /// The submit, awaited by tests.
    QCoro::Task<> submit();

Q_SIGNALS:
    void changed();

private:
    CreateTicketDeps m_deps;
    QString m_title;
    QString m_content;
    int m_priority = 1;
    bool m_submitting = false;
    QStringList m_imageUrls;
    TicketImageAttach* m_attach;
};

} // namespace kestivo
