#pragma once

// The update feature as the automatic check reaches it: the check over the
// notifier, its state, and the update dialog over the window's dialog
// layer. The dialog waits until the user is signed in: over the sign-in
// page it would catch the presses meant for the form.

#include "common/async/owner_token.h"
#include "updates/update_check_notifier.h"
#include "updates/update_check_port.h"
#include "views/updates/update_dialog_model.h"

#include <memory>

namespace kestivo {

class UpdatePrompt : public UpdateCheckPort {
public:
    /// signedIn: empty means the dialog shows at once.
    UpdatePrompt(std::shared_ptr<UpdateCheckNotifier> notifier, UpdateDialogDeps deps,
                 std::function<bool()> signedIn = {});

    QString autoCheckSignature() override;
    QCoro::Task<> checkForUpdates() override;
    UpdateCheckState state() const override;
    bool canShowDialog() const override;
    QCoro::Task<> showUpdateDialog(UpdateCheckState state, bool dismissible) override;

private:
    std::shared_ptr<UpdateCheckNotifier> m_notifier;
    UpdateDialogDeps m_deps;
    std::function<bool()> m_signedIn;
    OwnerToken m_owner;
};

} // namespace kestivo
