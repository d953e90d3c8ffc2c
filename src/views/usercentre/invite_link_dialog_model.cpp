/*
 * Copies the link, confirms it, then closes; closing comes last, so nothing uses the model after
 * it.
 */
#include "views/usercentre/invite_link_dialog_model.h"

#include "l10n/app_localizations.h"

namespace kestivo {

void InviteLinkDialogModel::copy()
{
    m_deps.copy(m_link);
    m_deps.toast(appLocalizations().text(QStringLiteral("copiedToClipboard")), ToastKind::success);
    close();
}

void InviteLinkDialogModel::close()
{
    m_deps.close(this);
}

} // namespace kestivo
