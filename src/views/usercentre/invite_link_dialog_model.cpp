#include "views/usercentre/invite_link_dialog_model.h"

#include "l10n/app_localizations.h"

namespace kestivo {

void InviteLinkDialogModel::copy()
{
    if (m_deps.copy)
        m_deps.copy(m_link);
    if (m_deps.toast)
        m_deps.toast(appLocalizations().text(QStringLiteral("copiedToClipboard")), ToastKind::success);
    close();
}

void InviteLinkDialogModel::close()
{
    if (m_deps.close)
        m_deps.close(this);
}

} // namespace kestivo
