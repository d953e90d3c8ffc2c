/*
 * Takes one image from choice to uploaded address: run() checks the key, obtains a file, uploads
 * it and emits uploaded(). Without an injected picker, askPage() emits pickRequested() and waits
 * on a completer that picked(), pickCancelled() or the destructor fulfils. m_uploading covers the
 * whole run, the open dialog included.
 */
#include "views/usercentre/ticket_image_attach.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

} // namespace

TicketImageAttach::TicketImageAttach(ImageAttachDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

// Without an answer here, a run() waiting in askPage() would stay suspended for good.
TicketImageAttach::~TicketImageAttach()
{
    // A dialog still open answers nobody.
    if (m_dialog && !m_dialog->isCompleted())
        m_dialog->complete(std::nullopt);
}

bool TicketImageAttach::available() const
{
    return !m_deps.apiKey().isEmpty();
}

void TicketImageAttach::start()
{
    detachTask(run());
}

void TicketImageAttach::setUploading(bool uploading)
{
    if (m_uploading == uploading)
        return;
    m_uploading = uploading;
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> TicketImageAttach::askPage()
{
    // Created before the signal, since a directly connected page may answer while the signal is
    // still being emitted.
    m_dialog = Completer<std::optional<QString>>::create();
    // The local copy keeps the completer alive during the wait, even if this object goes first.
    auto dialog = m_dialog;
    Q_EMIT pickRequested();
    co_return co_await dialog->future();
}

// The first answer counts and later ones are ignored. An address that is not a local file is
// treated like a cancelled dialog.
void TicketImageAttach::picked(const QUrl& file)
{
    if (m_dialog && !m_dialog->isCompleted())
        m_dialog->complete(file.isLocalFile() ? std::optional<QString>(file.toLocalFile()) : std::nullopt);
}

void TicketImageAttach::pickCancelled()
{
    if (m_dialog && !m_dialog->isCompleted())
        m_dialog->complete(std::nullopt);
}

QCoro::Task<> TicketImageAttach::run()
{
    const QPointer<TicketImageAttach> self(this);
    const ImageAttachDeps deps = m_deps;
    // Read once, so the key that passed the check is the one used for the upload.
    const QString key = deps.apiKey();
    if (key.isEmpty()) {
        deps.toast(text("imageUploadNotConfigured"), ToastKind::error);
        co_return;
    }
    if (m_uploading)
        co_return;
    setUploading(true);
    try {
        QCoro::Task<std::optional<QString>> picking = deps.pick ? deps.pick() : askPage();
        const std::optional<QString> file = co_await std::move(picking);
        if (!self)
            co_return;
        // A cancelled pick or an empty path skips the upload without a message.
        if (file && !file->isEmpty()) {
            const QString url = co_await deps.upload(key, *file);
            if (!self)
                co_return;
            Q_EMIT self->uploaded(url);
        }
    } catch (...) {
        if (!self)
            co_return;
        deps.toast(text("imageUploadFailed") + QStringLiteral(": ") + humanizeError(std::current_exception()),
                   ToastKind::error);
    }
    if (self)
        self->setUploading(false);
}

} // namespace kestivo
