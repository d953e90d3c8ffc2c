/*
 * Holds the fields of a new ticket, collects the addresses of uploaded images and sends everything
 * as one message. Uploads arrive through the attach object's signal, independently of the submit.
 * The submit takes its own copies of the input before the first wait, so later edits do not reach
 * the ticket being sent. Success runs the created callback, then closes the sheet, then shows the
 * toast; other outcomes leave the fields as they are.
 */
#include "views/usercentre/create_ticket_sheet_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "usercentre/ticket_labels.h"

#include <QPointer>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

} // namespace

// The attach object reads its settings from m_deps, not from the moved-from parameter, so m_deps
// must stay declared before m_attach.
CreateTicketSheetModel::CreateTicketSheetModel(CreateTicketDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_attach(new TicketImageAttach(m_deps.images, this))
{
    connect(m_attach, &TicketImageAttach::uploaded, this, [this](const QString& url) {
        m_imageUrls << url;
        Q_EMIT changed();
    });
}

void CreateTicketSheetModel::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void CreateTicketSheetModel::setContent(const QString& content)
{
    if (m_content == content)
        return;
    m_content = content;
    Q_EMIT changed();
}

void CreateTicketSheetModel::setPriority(int priority)
{
    // Values outside 0 to 2 are dropped rather than clamped: 3 leaves the priority as it was and
    // sends no signal.
    if (priority < 0 || priority > 2 || m_priority == priority)
        return;
    m_priority = priority;
    Q_EMIT changed();
}

void CreateTicketSheetModel::removeImage(int index)
{
    if (index < 0 || index >= m_imageUrls.size())
        return;
    // Removal goes by position because an address may occur twice: index 0 of a, b, a leaves b, a.
    m_imageUrls.removeAt(index);
    Q_EMIT changed();
}

void CreateTicketSheetModel::submitNow()
{
    // The guard against a double submit is here; submit() itself does not test the flag, so a
    // direct caller must.
    if (!m_submitting)
        detachTask(submit());
}

QCoro::Task<> CreateTicketSheetModel::submit()
{
    const QString title = m_title.trimmed();
    QString content = m_content.trimmed();
    // A title is needed in every case, but one image can stand in for the description. Blanks
    // count as empty, and a refusal here comes before the busy flag is set.
    if (title.isEmpty() || (content.isEmpty() && m_imageUrls.isEmpty())) {
        m_deps.toast(text("titleContentRequired"), ToastKind::error);
        co_return;
    }
    content = usercentre::withImageLines(content, m_imageUrls);
    const CreateTicketDeps deps = m_deps;
    const QPointer<CreateTicketSheetModel> self(this);
    const int level = m_priority;
    m_submitting = true;
    Q_EMIT changed();
    try {
        co_await deps.ensureReady();
        const bool created = co_await deps.create(title, content, level);
        if (!self)
            co_return;
        if (created) {
            deps.onCreated();
            self->m_submitting = false;
            // From here on only the local copy of the dependencies is used, so the model may go
            // away with the sheet.
            deps.close();
            deps.toast(text("ticketSubmitted"), ToastKind::success);
            co_return;
        }
        deps.toast(text("submitFailedRetry"), ToastKind::error);
    } catch (...) {
        if (!self)
            co_return;
        deps.toast(text("submitFailed") + QStringLiteral(": ") + humanizeError(std::current_exception()),
                   ToastKind::error);
    }
    if (self) {
        self->m_submitting = false;
        Q_EMIT self->changed();
    }
}

} // namespace kestivo
