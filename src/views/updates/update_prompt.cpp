#include "views/updates/update_prompt.h"

#include "ui/dialog_service.h"

namespace kestivo {

UpdatePrompt::UpdatePrompt(std::shared_ptr<UpdateCheckNotifier> notifier, UpdateDialogDeps deps,
                           std::function<bool()> signedIn)
    : m_notifier(std::move(notifier))
    , m_deps(std::move(deps))
    , m_signedIn(std::move(signedIn))
{ }

QString UpdatePrompt::autoCheckSignature()
{
    return m_notifier->service().autoCheckSignature();
}

QCoro::Task<> UpdatePrompt::checkForUpdates()
{
    const std::shared_ptr<UpdateCheckNotifier> notifier = m_notifier;
    co_await notifier->checkForUpdates();
}

UpdateCheckState UpdatePrompt::state() const
{
    return m_notifier->state();
}

bool UpdatePrompt::canShowDialog() const
{
    return DialogService::instance()->attached();
}

QCoro::Task<> UpdatePrompt::showUpdateDialog(UpdateCheckState state, bool dismissible)
{
    // Whether it can be dismissed follows from the state itself.
    Q_UNUSED(dismissible);
    while (m_signedIn && !m_signedIn())
        co_await sleepFor(m_owner.watch(), std::chrono::seconds(1));
    // Nothing of the prompt is read once the dialog is up: its close reaches
    // the caller as it is, whether or not the prompt is still there.
    co_await kestivo::showUpdateDialog(std::move(state), m_deps);
}

} // namespace kestivo
